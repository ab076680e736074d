// Load and unload of the library: the GF tables, the shared zero area that
// kernels read in place of lost blocks, the self-test and the codec tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

// 256 packets of up to 4,160 bytes; the decode driver never hands a kernel a
// chunk longer than this, so a kernel may read this many zero bytes.
inline constexpr std::size_t kScratchAreaBytes = 1064960;
static_assert(kScratchAreaBytes % 64 == 0, "the zero area holds whole units");

const uint8_t* getScratchArea();

// Registered with the loader as the library's constructor and destructor.
void onLibraryLoad();
void onLibraryUnload();

int libraryInit();
void libraryFini();
int allocScratchArea();
int runSelfTest();

// Whether the load sequence has completed in this process.
bool isLibraryLoaded();

}  // namespace zorv

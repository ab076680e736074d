// Load and unload of the library. The loader runs them; they call down into
// the GF tables, allocate the zero area (contract/codec.h), check the tables
// with the self-test and walk the registry for the codecs' own tables.
#pragma once

#include <cstdint>

namespace zorv {

// Registered with the loader as the library's constructor and destructor.
void onLibraryLoad();
void onLibraryUnload();

int libraryInit();
void libraryFini();
int allocZeroArea();
int runSelfTest();

// 1 once the load sequence has completed in this process, 0 before and after
// unload.
extern uint32_t libraryLoaded;
inline bool isLibraryLoaded() { return libraryLoaded != 0; }

}  // namespace zorv

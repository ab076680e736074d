#include "interface/lifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gf/gf_tables.h"
#include "gf/matrix.h"
#include "contract/codec.h"
#include "interface/registry.h"
#include "interface/targets.h"

namespace zorv {

uint32_t libraryLoaded;

namespace {

uint8_t* zeroAreaStart;

constexpr char kLoadFailure[] = "The software is running into an error, please check memory.\n";
static_assert(sizeof kLoadFailure - 1 == 60);

// Column i holds the bits of 12 * 2^i under 0x11D (bit j in row j):
// 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x9D, 0x27, 0x4E.
constexpr uint8_t kSelfTestPattern[64] = {
    0, 0, 0, 0, 0, 1, 1, 0,  //
    0, 0, 0, 0, 0, 0, 1, 1,  //
    1, 0, 0, 0, 0, 1, 1, 1,  //
    1, 1, 0, 0, 0, 1, 0, 1,  //
    0, 1, 1, 0, 0, 1, 0, 0,  //
    0, 0, 1, 1, 0, 0, 1, 0,  //
    0, 0, 0, 1, 1, 0, 0, 1,  //
    0, 0, 0, 0, 1, 1, 0, 0,  //
};

}  // namespace

const uint8_t* zeroArea() { return zeroAreaStart; }

int allocZeroArea() {
    zeroAreaStart = static_cast<uint8_t*>(std::malloc(kZeroAreaBytes));
    if (zeroAreaStart == nullptr) return -1;
    std::memset(zeroAreaStart, 0, kZeroAreaBytes);
    return 0;
}

int runSelfTest() {
    uint8_t bits[64] = {};
    const uint8_t element = 12;
    expandBitMatrix(bits, 1, 1, 8, &element);
    for (int i = 0; i < 64; ++i) {
        if (bits[i] != kSelfTestPattern[i]) return -1;
    }
    return 0;
}

int libraryInit() {
    selectActiveTarget();
    int rc = buildGfTables();
    if (rc == 0) rc = allocZeroArea();
    if (rc == 0) rc = runSelfTest();
    if (rc == 0) rc = initAllCodecs();
    return rc;
}

void libraryFini() {
    clearGfTables();
    std::free(zeroAreaStart);
    zeroAreaStart = nullptr;
    finiAllCodecs();
}

// Run by the dynamic loader when the library is mapped; a second run in the
// same process finds the set-up done and returns.
__attribute__((constructor)) void onLibraryLoad() {
    if (libraryLoaded != 0) return;
    if (libraryInit() != 0) {
        std::fwrite(kLoadFailure, 1, sizeof kLoadFailure - 1, stderr);
        std::exit(-1);
    }
    libraryLoaded = 1;
}

__attribute__((destructor)) void onLibraryUnload() {
    libraryFini();
    libraryLoaded = 0;
}

}  // namespace zorv

// Whether and how a target runs the encode by a byte matrix with the CRC-32C
// of every unit in one pass (codecs/rs/matrix_crc32c_kernels.cpp): each
// target's operations state one EncodeChecksumPass, kEncodeChecksumPass.
#pragma once

#include <cstdint>

namespace zorv {

struct EncodeChecksumPass {
    bool built = false;             // the one pass exists on this target...
    uint32_t fromData = 0;          // ...and is taken from this many data blocks,
    uint32_t fromParity = 0;        // this many parities,
    uint64_t aboveStripeBytes = 0;  // and stripes longer than this;
    // Its loop folds most blocks by carry-less multiplication from the
    // registers it loaded or stored, a third of them on CRC chains beside
    // (true), or runs every block through a CRC chain of its own (false).
    bool foldsMostBlocks = false;
};

}  // namespace zorv

// Whether and how a target runs the encode by a byte matrix with the CRC-32C
// of every unit in one pass (codecs/rs/matrix_crc32c_kernels.cpp): each
// target's operations state one EncodeChecksumPass, kEncodeChecksumPass.
#pragma once

#include <cstdint>

namespace zorv {

// The count of chains that means every data and parity block has one.
inline constexpr uint32_t kChainsOnEveryBlock = ~0u;

struct EncodeChecksumPass {
    bool built = false;             // the one pass exists on this target...
    uint32_t fromData = 0;          // ...and is taken from this many data blocks,
    uint32_t fromParity = 0;        // this many parities,
    uint64_t aboveStripeBytes = 0;  // and stripes longer than this;
    uint32_t chains = 0;            // the last data blocks that run CRC chains inside the loop
};

}  // namespace zorv

// CRC-32C (Castagnoli, reflected) with the processor's CRC32C instructions.
// Each step folds the next bytes into the register in buffer order, so any
// grouping of the steps gives the bit-serial result; the grouping is for speed.
#include <cstring>
#include <utility>

#include "simd/simd.h"
#include "zorv.h"

namespace zorv {

namespace {

inline uint32_t crcOfPair(uint32_t crc, simd::U64Pair w) {
    return simd::crc32cU64(simd::crc32cU64(crc, w.first), w.second);
}

// 256 bytes as 32 words in one dependency chain.
template <std::size_t... I>
inline uint32_t crcOfBlock(uint32_t crc, const uint8_t* p, std::index_sequence<I...>) {
    ((crc = crcOfPair(crc, simd::loadU64Pair(p + 16 * I))), ...);
    return crc;
}

// Two streams of prefetch, the nearer one 704 bytes and the farther one
// 1,984 bytes ahead of the block, four lines each.
template <std::size_t... L>
inline void prefetchAhead(const uint8_t* p, std::index_sequence<L...>) {
    (simd::prefetchL1Stream(p + 704 + 64 * L), ...);
    (simd::prefetchL1Stream(p + 1984 + 64 * L), ...);
}

template <typename T>
inline T loadLittle(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

extern "C" ZORV_API uint32_t ZorvCrc32c(uint32_t crc, const uint8_t* buf, uint64_t len) {
    if (buf == nullptr) return crc;
    for (; len >= 256; buf += 256, len -= 256) {
        prefetchAhead(buf, std::make_index_sequence<4>{});
        crc = crcOfBlock(crc, buf, std::make_index_sequence<16>{});
    }
    for (; len >= 16; buf += 16, len -= 16) crc = crcOfPair(crc, simd::loadU64Pair(buf));
    if (len >= 8) {
        crc = simd::crc32cU64(crc, loadLittle<uint64_t>(buf));
        buf += 8;
        len -= 8;
    }
    if (len >= 4) {
        crc = simd::crc32cU32(crc, loadLittle<uint32_t>(buf));
        buf += 4;
        len -= 4;
    }
    if (len >= 2) {
        crc = simd::crc32cU16(crc, loadLittle<uint16_t>(buf));
        buf += 2;
        len -= 2;
    }
    if (len != 0) crc = simd::crc32cU8(crc, *buf);
    return crc;
}

}  // namespace zorv

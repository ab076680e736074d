// CRC-32C (Castagnoli, reflected) with the processor's CRC32C instructions.
// Each step folds the next bytes into the register in buffer order, so any
// grouping of the steps gives the bit-serial result; the grouping is for
// speed. Where the target folds (kCrc32cFolds), long buffers are folded with
// carry-less multiplication (crc/clmul_fold.h), several chains at once, and
// the CRC32C instructions finish the last 16 bytes of the fold and the tail.
#include <cstring>
#include <utility>

#include "codecs/codec_kernels.h"
#include "crc/clmul_fold.h"

namespace zorv::ZORV_TARGET_NS {

namespace {

using simd::Clmul128;
using simd::ClmulVec;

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

// Whole 16-byte pairs of words, then 8, 4, 2 and 1 bytes.
uint32_t crcOfTail(uint32_t crc, const uint8_t* buf, uint64_t len) {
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

// One chain: 256-byte blocks, then the tail.
uint32_t crcByChain(uint32_t crc, const uint8_t* buf, uint64_t len) {
    for (; len >= 256; buf += 256, len -= 256) {
        prefetchAhead(buf, std::make_index_sequence<4>{});
        crc = crcOfBlock(crc, buf, std::make_index_sequence<16>{});
    }
    return crcOfTail(crc, buf, len);
}

// --- folding ------------------------------------------------------------------

constexpr uint64_t kPoly = 0x11EDC6F41;  // x^32 + ... + 1, not reflected

// x^n mod P, not reflected (bit d is the coefficient of x^d).
constexpr uint32_t xPowModP(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32)) r ^= kPoly;
    }
    return static_cast<uint32_t>(r);
}

// A polynomial of degree below 64 in reflected order: x^d in bit 63 - d.
constexpr uint64_t reflect64(uint64_t v) {
    uint64_t r = 0;
    for (unsigned d = 0; d < 64; ++d)
        if ((v >> d) & 1u) r |= uint64_t{1} << (63 - d);
    return r;
}

// A reflected chunk holds x^(127 - i) in bit i, so its first 8 bytes are the
// high half. The product of two reflected 64-bit operands is the reflected
// product times x, so a distance D moves the high half by x^(D + 63) and the
// low half by x^(D - 1), as reflected constants.
struct Reflected {
    ClmulVec load(const uint8_t* p) const { return simd::loadClmul(p); }
    Clmul128 load128(const uint8_t* p) const { return simd::loadClmul128(p); }
    static constexpr crc::FoldConstants constants(unsigned distance) {
        return {reflect64(xPowModP(distance + 63)), reflect64(xPowModP(distance - 1))};
    }
};
// x^32 mod P is the polynomial without its top term.
static_assert(xPowModP(32) == static_cast<uint32_t>(kPoly));

// The starting register XORed into the first 32 bits of the buffer; the fold
// leaves one chunk congruent to everything folded, whose CRC from a zero
// register is the register after those bytes.
uint32_t crcByFolding(uint32_t crc, const uint8_t* buf, uint64_t len) {
    const uint64_t steps = len - len % crc::kStepBytes;
    const Clmul128 v = crc::foldSteps(Reflected{}, buf, steps, simd::clmul128Of(crc, 0));
    crc = simd::crc32cU64(simd::crc32cU64(0, simd::lowU64(v)), simd::highU64(v));
    return crcOfTail(crc, buf + steps, len - steps);
}

}  // namespace

uint32_t crc32c(uint32_t crc, const uint8_t* buf, uint64_t len) {
    if (buf == nullptr) return crc;
    if constexpr (simd::kCrc32cFolds) {
        if (len >= crc::kStepBytes) return crcByFolding(crc, buf, len);
    }
    return crcByChain(crc, buf, len);
}

}  // namespace zorv::ZORV_TARGET_NS

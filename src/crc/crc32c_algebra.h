// The algebra of CRC-32C (Castagnoli, reflected) that its kernels share:
// powers of x modulo P, the constants that fold a chunk a distance on, the
// shift of a register past zeros, and the register a folded chunk stands for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crc/clmul_fold.h"

namespace zorv::ZORV_TARGET_NS::crc {

using simd::Clmul128;
using simd::ClmulVec;

constexpr uint64_t kPoly = 0x11EDC6F41;  // x^32 + ... + 1, not reflected

// a * b mod P for a and b of degree below 32, not reflected (bit d is the
// coefficient of x^d).
constexpr uint32_t mulModP(uint32_t a, uint32_t b) {
    uint64_t r = 0;
    for (unsigned i = 0; i < 32; ++i)
        if ((b >> i) & 1u) r ^= uint64_t{a} << i;
    for (unsigned d = 63; d >= 32; --d)
        if ((r >> d) & 1u) r ^= kPoly << (d - 32);
    return static_cast<uint32_t>(r);
}

// x^n mod P by squaring: a few dozen products however large n is, so that
// every constant table stays within any compiler's evaluation limits.
constexpr uint32_t xPowModP(uint64_t n) {
    uint32_t result = 1, power = 2;  // x^0, and x^(2^i) as i goes
    for (; n != 0; n >>= 1) {
        if (n & 1u) result = mulModP(result, power);
        power = mulModP(power, power);
    }
    return result;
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
    ClmulVec arrange(ClmulVec v) const { return v; }
    Clmul128 load128(const uint8_t* p) const { return simd::loadClmul128(p); }
    static constexpr FoldConstants constants(unsigned distance) {
        return {reflect64(xPowModP(distance + 63)), reflect64(xPowModP(distance - 1))};
    }
};
// x^32 mod P is the polynomial without its top term.
static_assert(xPowModP(32) == static_cast<uint32_t>(kPoly));

// x^32 mod P reflected into 32 bits (x^d in bit 31 - d).
constexpr uint32_t reflect32(uint32_t v) { return static_cast<uint32_t>(reflect64(v) >> 32); }

// A register's polynomial R times x^(8 * bytes) mod P. The register as a
// 64-bit reflected operand is R * x^32 and the constant K * x^32; their
// carry-less product is R * K * x^65, whose low 64 bits read as R * K * x,
// and the CRC32C instruction over those 64 bits from zero multiplies by x^32.
// So K = x^(8 * bytes - 33).
struct ShiftConstant {
    uint64_t k;
};
constexpr ShiftConstant shiftBy(uint64_t bytes) { return {reflect32(xPowModP(8 * bytes - 33))}; }
inline uint32_t shifted(uint32_t crc, ShiftConstant c) {
    const Clmul128 product = simd::clmulLow(simd::clmul128Of(crc, 0), simd::clmul128Of(c.k, 0));
    return simd::crc32cU64(0, simd::lowU64(product));
}

// The merge, modelled bit by bit, equals running the register over zeros.
constexpr uint32_t kReflectedPoly = 0x82F63B78;
// The register after `count` bits of `bits`, lowest first.
constexpr uint32_t crcOfBits(uint32_t crc, uint64_t bits, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool top = ((crc ^ (bits >> (i % 64))) & 1u) != 0;
        crc = (crc >> 1) ^ (top ? kReflectedPoly : 0u);
    }
    return crc;
}
constexpr uint64_t clmulLow64(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        if ((b >> i) & 1u) r ^= a << i;
    return r;
}
constexpr bool mergeModelHolds(uint32_t crc, std::size_t bytes) {
    return crcOfBits(0, clmulLow64(crc, shiftBy(bytes).k), 64) == crcOfBits(crc, 0, 8 * bytes);
}

// shiftBy for a length known only at run time: from a table for the
// multiples of 256 bytes up to 64 KiB (the checksum units callers use), else
// computed, which costs about a microsecond.
inline constexpr uint64_t kShiftTableStep = 256;
inline constexpr std::size_t kShiftTableSize = 256;
inline constexpr std::array<ShiftConstant, kShiftTableSize> kShiftTable = [] {
    std::array<ShiftConstant, kShiftTableSize> t{};
    for (std::size_t j = 0; j < kShiftTableSize; ++j) t[j] = shiftBy(kShiftTableStep * (j + 1));
    return t;
}();
inline ShiftConstant shiftAtRunTime(uint64_t bytes) {
    const uint64_t j = bytes / kShiftTableStep;
    if (bytes % kShiftTableStep == 0 && j >= 1 && j <= kShiftTableSize) return kShiftTable[j - 1];
    return shiftBy(bytes);
}

// The register after `bytes` zero bytes from crc.
inline uint32_t afterZeros(uint32_t crc, uint64_t bytes) { return shifted(crc, shiftAtRunTime(bytes)); }

// The register after the bytes a fold's 128-bit value stands for: the CRC of
// those 16 bytes from zero.
inline uint32_t crcOfFolded(Clmul128 v) {
    return simd::crc32cU64(simd::crc32cU64(0, simd::lowU64(v)), simd::highU64(v));
}

}  // namespace zorv::ZORV_TARGET_NS::crc

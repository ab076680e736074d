// CRC-16 T10-DIF: polynomial P = x^16 + x^15 + x^11 + x^9 + x^8 + x^7 + x^5 +
// x^4 + x^2 + x + 1 (0x18BB7), most significant bit first, no reflection, no
// final XOR. Whole 64-byte groups are folded with carry-less multiplies on
// four 128-bit accumulators and reduced by Barrett; the rest goes byte by
// byte through a 256-entry table.
#include <array>

#include "simd/simd.h"
#include "zorv.h"

namespace zorv {

namespace {

using simd::Vec;

constexpr uint32_t kPoly = 0x18BB7;

// x^n mod P.
constexpr uint32_t xPowModP(unsigned n) {
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= kPoly;
    }
    return r;
}

// Quotient of the polynomial division a / b over GF(2).
constexpr uint64_t polyQuotient(uint64_t a, uint64_t b) {
    int degB = 63;
    while (!((b >> degB) & 1)) --degB;
    uint64_t q = 0;
    for (int s = 63 - degB; s >= 0; --s) {
        if ((a >> (s + degB)) & 1) {
            a ^= b << s;
            q |= uint64_t{1} << s;
        }
    }
    return q;
}

// Every multiplier carries an extra x^16, so every product of the fold is a
// multiple of x^16 and the CRC ends up in bits 16..31 of the last remainder.
constexpr uint64_t foldConstant(unsigned n) { return uint64_t{xPowModP(n)} << 16; }

// A 128-bit accumulator A = H x^64 + L moved 512 bits on: H x^576 + L x^512.
constexpr uint64_t kFold64Low = 0x87E70000;   // x^496 mod P, times x^16
constexpr uint64_t kFold64High = 0x371D0000;  // x^560 mod P, times x^16
// The same over 128 bits, to merge the accumulators.
constexpr uint64_t kFold16Low = 0xFB0B0000;   // x^112 mod P, times x^16
constexpr uint64_t kFold16High = 0x4C1A0000;  // x^176 mod P, times x^16
// 128 bits to 64: V x^32 = L x^32 + H x^96, then the top 32 bits by x^64.
constexpr uint64_t kReduce80 = 0x2D560000;  // x^80 mod P, times x^16
constexpr uint64_t kReduce48 = 0x13680000;  // x^48 mod P, times x^16
// Barrett: floor(x^64 / (P x^16)) = 0x1F65A57F8, here with bit 0 set, and
// P x^16. The extra bit adds the 32-bit multiplicand itself to the product,
// below bit 32, which the quotient step drops: the quotient is unchanged.
constexpr uint64_t kBarrettQuotient = 0x1F65A57F9;
constexpr uint64_t kPolyTimesX16 = 0x18BB70000;

static_assert(kFold64Low == foldConstant(496) && kFold64High == foldConstant(560));
static_assert(kFold16Low == foldConstant(112) && kFold16High == foldConstant(176));
static_assert(kReduce80 == foldConstant(80) && kReduce48 == foldConstant(48));
static_assert((kBarrettQuotient ^ polyQuotient(uint64_t{1} << 48, kPoly)) == 1);
static_assert(kPolyTimesX16 == uint64_t{kPoly} << 16);

// Entry i: the register after the byte i, in the high byte of an otherwise
// empty register, has been shifted through eight steps of the polynomial.
constexpr std::array<uint16_t, 256> buildByteTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 8;
        for (int b = 0; b < 8; ++b) r = (r & 0x8000) ? (r << 1) ^ kPoly : r << 1;
        t[i] = static_cast<uint16_t>(r);
    }
    return t;
}

constexpr std::array<uint16_t, 256> byteTable = buildByteTable();
static_assert(byteTable[1] == 0x8BB7 && byteTable[255] == 0x55B3);

uint16_t crcOfBytes(uint16_t crc, const uint8_t* p, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ byteTable[(crc >> 8) ^ p[i]]);
    return crc;
}

// Lane i takes byte 15 - i: the first byte of the buffer becomes the most
// significant byte of the 128-bit value, as the MSB-first polynomial wants.
alignas(16) constexpr uint8_t kByteReverse[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                  7,  6,  5,  4,  3,  2,  1, 0};

inline Vec loadReversed(const uint8_t* p, Vec reverse) { return simd::lookup16(simd::load(p), reverse); }

// H * k.high + L * k.low: the accumulator multiplied by x^N modulo P.
inline Vec fold(Vec v, Vec k) { return simd::clmulHigh(v, k) ^ simd::clmulLow(v, k); }

struct Accumulators {
    Vec a[4];
};

// The accumulators moved 512 bits on, plus the next 64-byte group.
inline void foldGroup(Accumulators& acc, const uint8_t* p, Vec k64, Vec reverse) {
    simd::prefetchL1Stream(p + 1024);
    simd::prefetchL2Stream(p + 2048);
    for (int i = 0; i < 4; ++i) acc.a[i] = fold(acc.a[i], k64) ^ loadReversed(p + 16 * i, reverse);
}

// The CRC register after the first `bytes` bytes (a non-zero multiple of 64).
uint16_t crcOfGroups(uint16_t crc, const uint8_t* p, uint64_t bytes) {
    const Vec reverse = simd::load(kByteReverse);
    const Vec k64 = simd::fromU64(kFold64Low, kFold64High);
    Accumulators acc{{loadReversed(p, reverse) ^ simd::fromU64(0, uint64_t{crc} << 48),
                      loadReversed(p + 16, reverse), loadReversed(p + 32, reverse),
                      loadReversed(p + 48, reverse)}};
    // Two groups per turn of the loop halve its overhead.
    const uint8_t* const end = p + bytes;
    p += 64;
    if ((bytes / 64) % 2 == 0) {
        foldGroup(acc, p, k64, reverse);
        p += 64;
    }
    for (; p != end; p += 128) {
        foldGroup(acc, p, k64, reverse);
        foldGroup(acc, p + 64, k64, reverse);
    }
    const auto& [a0, a1, a2, a3] = acc.a;
    const Vec k16 = simd::fromU64(kFold16Low, kFold16High);
    Vec v = fold(fold(fold(a0, k16) ^ a1, k16) ^ a2, k16) ^ a3;

    // W = L x^32 + H (x^80 mod P) x^16 = V x^32 (mod P), 96 bits; then its
    // top 32 bits by x^64. The low 64 bits of v then hold V x^32 (mod P).
    const Vec kReduce = simd::fromU64(kReduce48, kReduce80);
    const Vec w = simd::shiftRightBytes<4>(simd::shiftLeftBytes<8>(v)) ^ simd::clmulHigh(v, kReduce);
    v = w ^ simd::clmulLow(simd::shiftRightBytes<8>(w), kReduce);

    // Barrett: q = floor(v / (P x^16)) from bits 32..63; v + q P x^16 is the
    // remainder, the CRC times x^16.
    const Vec t1 = simd::clmulLow(simd::shiftRightBytes<12>(simd::shiftLeftBytes<8>(v)),
                                  simd::fromU64(kBarrettQuotient, 0));
    const Vec t2 = simd::clmulLow(simd::shiftRightBytes<4>(t1), simd::fromU64(kPolyTimesX16, 0));
    return static_cast<uint16_t>(simd::lowU64(v ^ t2) >> 16);
}

}  // namespace

extern "C" ZORV_API uint16_t ZorvCrc16T10Dif(uint16_t crc, const uint8_t* buf, uint64_t len) {
    if (buf == nullptr) return crc;
    const uint64_t folded = len & ~uint64_t{63};
    if (folded != 0) crc = crcOfGroups(crc, buf, folded);
    return crcOfBytes(crc, buf + folded, len - folded);
}

}  // namespace zorv

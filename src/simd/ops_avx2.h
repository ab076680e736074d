// The operations of the AVX2 target: 32-byte registers, VPSHUFB look-ups in
// each 16-byte lane, SSE4.2 CRC32C and 128-bit PCLMULQDQ. Every instruction
// is VEX-encoded, so the target runs at full speed whatever upper register
// state other code leaves behind.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorv::avx2::simd {

inline constexpr const char* kTargetName = "avx2";

using Vec = __m256i;
inline constexpr std::size_t kVecBytes = 32;

// Prefetch hints, large copies, CRC32C steps, one 128-bit value's carry-less
// steps and the sub-vectors of one unit are the same on every x86 target,
// but for the first-level prefetch hint: non-temporal, a source line is read
// once.
inline constexpr auto kL1StreamHint = _MM_HINT_NTA;
#include "simd/x86_shared-inl.h"

// --- loads and stores (unaligned) -------------------------------------------
inline Vec load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// --- bitwise ----------------------------------------------------------------
inline Vec zero() { return _mm256_setzero_si256(); }
inline Vec splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
inline Vec bitAnd(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec xor3(Vec a, Vec b, Vec c) { return a ^ b ^ c; }
// Whether xor3 is one instruction, and the vector registers there are.
inline constexpr bool kThreeWayXor = false;
inline constexpr std::size_t kVecRegisters = 16;

inline Vec shiftRight4(Vec v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F)); }
inline Vec shiftLeft1(Vec v) { return _mm256_add_epi8(v, v); }
inline Vec topBitMask(Vec v) { return _mm256_cmpgt_epi8(_mm256_setzero_si256(), v); }

// 16-entry table look-up in each 16-byte lane; the table is in both lanes.
inline Vec lookup16(Vec table, Vec idx) { return _mm256_shuffle_epi8(table, idx); }
inline Vec loadTable16(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline void keepInRegister(Vec& v) { __asm__("" : "+x"(v)); }

// --- carry-less multiply on 128-bit lanes (one lane: the value itself) ---------
using ClmulVec = Clmul128;
inline constexpr std::size_t kClmulLanes = 1;

inline ClmulVec loadClmul(const void* p) { return loadClmul128(p); }
inline ClmulVec broadcastU64Pair(uint64_t lo, uint64_t hi) { return clmul128Of(lo, hi); }
inline ClmulVec u64PairPerLane(const uint64_t* lo, const uint64_t* hi) { return clmul128Of(lo[0], hi[0]); }
// The lanes XORed together into one 128-bit value (here there is one), and back.
inline Clmul128 foldLanes(ClmulVec v) { return v; }
inline ClmulVec widenClmul(Clmul128 v) { return v; }
inline Clmul128 lastLane(ClmulVec v) { return v; }
// CRC-32C is folded by carry-less multiplication, several chains at once.
inline constexpr bool kCrc32cFolds = true;
// The encode and the checksums run piece by piece: the loop that takes them
// together pays only with 512-bit vectors, whose encode is short enough for
// the CRC chains beside it to matter (ops_avx512.h).
inline constexpr EncodeChecksumPass kEncodeChecksumPass = {};
inline constexpr bool kCrc32cFoldsBesideStreams = false;
inline constexpr uint64_t kCrc32cFoldBesideStreamsFrom = 0;
// Independent carry-less multiply chains a checksum keeps in flight.
inline constexpr std::size_t kClmulChains = 8;
// One step of those chains, their registers from consecutive bytes, p moved
// past them.
inline void loadClmulStepAdvancing(const uint8_t*& p, ClmulVec (&v)[kClmulChains]) {
    for (std::size_t i = 0; i < kClmulChains; ++i, p += sizeof(ClmulVec)) v[i] = loadClmul(p);
}
// Whether a fold step loads its registers at once (loadClmulStepAdvancing):
// no, each is loaded where it is added, as the memory operand of its XOR,
// which costs no instruction of its own.
inline constexpr bool kClmulLoadsStepAtOnce = false;

// --- 16-byte sub-vectors of consecutive units ---------------------------------
// (SubvectorsOfOneUnit, shared, takes the units after the last whole pair.)
// The vector codes work on the four 16-byte sub-vectors of a 64-byte unit.
// loadFour gives them for kUnits consecutive units at p, register s holding
// sub-vector s of each unit; storeFour writes them back the same way.

// Two units: whole-register loads and stores, their 128-bit halves exchanged.
struct SubvectorsOfUnits {
    using V = Vec;
    static constexpr std::size_t kUnits = 2;
    struct Four {
        V v[4];
    };
    static Four loadFour(const uint8_t* p) {
        const V a01 = load(p), a23 = load(p + 32), b01 = load(p + 64), b23 = load(p + 96);
        return {{_mm256_permute2x128_si256(a01, b01, 0x20), _mm256_permute2x128_si256(a01, b01, 0x31),
                 _mm256_permute2x128_si256(a23, b23, 0x20), _mm256_permute2x128_si256(a23, b23, 0x31)}};
    }
    static void storeFour(uint8_t* p, V s0, V s1, V s2, V s3) {
        store(p, _mm256_permute2x128_si256(s0, s1, 0x20));
        store(p + 32, _mm256_permute2x128_si256(s2, s3, 0x20));
        store(p + 64, _mm256_permute2x128_si256(s0, s1, 0x31));
        store(p + 96, _mm256_permute2x128_si256(s2, s3, 0x31));
    }
};

}  // namespace zorv::avx2::simd

namespace zorv::avx2::simd {
#include "simd/nibble_multiply-inl.h"
}  // namespace zorv::avx2::simd

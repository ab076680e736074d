// The operations of the portable x86-64 target: SSSE3 (PSHUFB look-ups),
// SSE4.2 (CRC32C) and PCLMULQDQ, 16-byte registers.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorv::sse::simd {

inline constexpr const char* kTargetName = "sse";

using Vec = __m128i;
inline constexpr std::size_t kVecBytes = 16;

// --- loads and stores (unaligned) -------------------------------------------
inline Vec load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, Vec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// --- bitwise ----------------------------------------------------------------
// XOR is the compiler's own vector operator (a ^ b, a ^= b).
inline Vec zero() { return _mm_setzero_si128(); }
inline Vec splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline Vec bitAnd(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec xor3(Vec a, Vec b, Vec c) { return a ^ b ^ c; }

// Every byte shifted right by 4: x86 shifts 16-bit lanes, so mask the bits
// that came down from the neighbouring byte.
inline Vec shiftRight4(Vec v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)); }
inline Vec shiftLeft1(Vec v) { return _mm_add_epi8(v, v); }
inline Vec topBitMask(Vec v) { return _mm_cmpgt_epi8(_mm_setzero_si128(), v); }

// 16-entry table look-up (PSHUFB; indices with bit 7 set give 0).
inline Vec lookup16(Vec table, Vec idx) { return _mm_shuffle_epi8(table, idx); }
inline Vec loadTable16(const uint8_t* p) { return load(p); }

// --- prefetch hints (never fault, any address) ------------------------------
inline void prefetchL1Stream(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_NTA); }
inline void prefetchL2Keep(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T1); }
// x86 has no streaming hint for the second level.
inline void prefetchL2Stream(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T1); }
template <int kAhead>
inline void prefetchL1StreamAhead(const void* p) {
    prefetchL1Stream(static_cast<const char*>(p) + kAhead);
}
template <int kAhead>
inline void prefetchL2KeepAhead(const void* p) {
    prefetchL2Keep(static_cast<const char*>(p) + kAhead);
}

inline void keepInRegister(Vec& v) { __asm__("" : "+x"(v)); }

// --- large copies -------------------------------------------------------------
// The hardware prefetchers follow a forward copy; software hints would only
// take issue slots from the loads and stores.
inline constexpr bool kPrefetchCopies = false;
// Where the processor has fast string moves (ERMS), REP MOVSB moves a large
// copy in whole cache lines, faster than any register loop; below this count
// its start-up costs more than it saves.
inline constexpr std::size_t kStringCopyMin = 32768;
inline void copyString(void* d, const void* s, std::size_t n) {
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

// --- CRC-32C steps (Castagnoli, reflected) ----------------------------------
inline uint32_t crc32cU64(uint32_t crc, uint64_t v) { return static_cast<uint32_t>(_mm_crc32_u64(crc, v)); }
inline uint32_t crc32cU32(uint32_t crc, uint32_t v) { return _mm_crc32_u32(crc, v); }
inline uint32_t crc32cU16(uint32_t crc, uint16_t v) { return _mm_crc32_u16(crc, v); }
inline uint32_t crc32cU8(uint32_t crc, uint8_t v) { return _mm_crc32_u8(crc, v); }

struct U64Pair {
    uint64_t first;
    uint64_t second;
};
inline U64Pair loadU64Pair(const void* p) {
    U64Pair w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// --- carry-less multiply on 128-bit lanes -------------------------------------
using ClmulVec = __m128i;
inline constexpr std::size_t kClmulLanes = 1;

inline ClmulVec loadClmul(const void* p) { return load(p); }
inline ClmulVec broadcastU64Pair(uint64_t lo, uint64_t hi) {
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}
inline ClmulVec u64PairPerLane(const uint64_t* lo, const uint64_t* hi) { return broadcastU64Pair(lo[0], hi[0]); }
inline uint64_t lowU64(ClmulVec v) { return static_cast<uint64_t>(_mm_cvtsi128_si64(v)); }
inline uint64_t highU64(ClmulVec v) { return static_cast<uint64_t>(_mm_extract_epi64(v, 1)); }
inline ClmulVec clmulLow(ClmulVec a, ClmulVec b) { return _mm_clmulepi64_si128(a, b, 0x00); }
inline ClmulVec clmulHigh(ClmulVec a, ClmulVec b) { return _mm_clmulepi64_si128(a, b, 0x11); }
template <int N>
inline ClmulVec shiftLeftBytes(ClmulVec v) {
    static_assert(N > 0 && N < 16);
    return _mm_slli_si128(v, N);
}
template <int N>
inline ClmulVec shiftRightBytes(ClmulVec v) {
    static_assert(N > 0 && N < 16);
    return _mm_srli_si128(v, N);
}
inline ClmulVec lookupClmul16(ClmulVec table, ClmulVec idx) { return lookup16(table, idx); }
// One 128-bit value: the lanes XORed together (here there is one), and back.
using Clmul128 = ClmulVec;
inline Clmul128 foldLanes(ClmulVec v) { return v; }
inline ClmulVec widenClmul(Clmul128 v) { return v; }
inline Clmul128 lastLane(ClmulVec v) { return v; }
inline Clmul128 loadClmul128(const void* p) { return loadClmul(p); }
inline Clmul128 clmul128Of(uint64_t lo, uint64_t hi) { return broadcastU64Pair(lo, hi); }
// CRC-32C is folded by carry-less multiplication, several chains at once.
inline constexpr bool kCrc32cFolds = true;
// Independent carry-less multiply chains a checksum keeps in flight.
inline constexpr std::size_t kClmulChains = 8;

// --- 16-byte sub-vectors of consecutive units ---------------------------------
// The vector codes work on the four 16-byte sub-vectors of a 64-byte unit;
// here one unit's four fill four registers.
struct SubvectorsOfUnits {
    using V = Vec;
    static constexpr std::size_t kUnits = 1;
    static V load(const uint8_t* p) { return simd::load(p); }
    static void store(uint8_t* p, V v) { simd::store(p, v); }
    struct Four {
        V v[4];
    };
    static Four loadFour(const uint8_t* p) { return {{load(p), load(p + 16), load(p + 32), load(p + 48)}}; }
    static void storeFour(uint8_t* p, V s0, V s1, V s2, V s3) {
        store(p, s0);
        store(p + 16, s1);
        store(p + 32, s2);
        store(p + 48, s3);
    }
};
using SubvectorsOfOneUnit = SubvectorsOfUnits;

}  // namespace zorv::sse::simd

namespace zorv::sse::simd {
#include "simd/nibble_multiply-inl.h"
}  // namespace zorv::sse::simd

// The portable 16-byte vector layer: the only place where instruction sets
// differ. Kernels are written once against these operations; on aarch64 they
// map to NEON (plus the CRC32 and PMULL extensions), on x86-64 to
// SSSE3 / SSE4.2 / PCLMULQDQ.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__aarch64__)
#include <arm_acle.h>
#include <arm_neon.h>
#elif defined(__x86_64__)
#include <immintrin.h>
#else
#error "libzorv needs aarch64 (NEON) or x86-64 (SSSE3, SSE4.2, PCLMUL)"
#endif

namespace zorv::simd {

#if defined(__aarch64__)
using Vec = uint8x16_t;
#else
using Vec = __m128i;
#endif

inline constexpr std::size_t kVecBytes = 16;

// --- loads and stores (unaligned) -------------------------------------------
inline Vec load(const void* p) {
#if defined(__aarch64__)
    return vld1q_u8(static_cast<const uint8_t*>(p));
#else
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
#endif
}

inline void store(void* p, Vec v) {
#if defined(__aarch64__)
    vst1q_u8(static_cast<uint8_t*>(p), v);
#else
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
#endif
}

// --- bitwise ----------------------------------------------------------------
inline Vec zero() {
#if defined(__aarch64__)
    return vdupq_n_u8(0);
#else
    return _mm_setzero_si128();
#endif
}

inline Vec splat(uint8_t b) {
#if defined(__aarch64__)
    return vdupq_n_u8(b);
#else
    return _mm_set1_epi8(static_cast<char>(b));
#endif
}

// XOR is the compilers' own vector operator (a ^ b, a ^= b) on both targets:
// NEON's uint8x16_t and SSE's __m128i are GCC/Clang vector types.

inline Vec bitAnd(Vec a, Vec b) {
#if defined(__aarch64__)
    return vandq_u8(a, b);
#else
    return _mm_and_si128(a, b);
#endif
}

// Every byte shifted right by 4 (the high nibble moved down, zero-filled).
inline Vec shiftRight4(Vec v) {
#if defined(__aarch64__)
    return vshrq_n_u8(v, 4);
#else
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
#endif
}

// Every byte shifted left by 1 (the top bit dropped).
inline Vec shiftLeft1(Vec v) {
#if defined(__aarch64__)
    return vshlq_n_u8(v, 1);
#else
    return _mm_add_epi8(v, v);
#endif
}

// 0xFF in every byte whose top bit is set, 0x00 elsewhere.
inline Vec topBitMask(Vec v) {
#if defined(__aarch64__)
    return vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(v), 7));
#else
    return _mm_cmpgt_epi8(_mm_setzero_si128(), v);
#endif
}

// 16-entry table look-up: lane i = table[idx[i]] for indices 0..15
// (TBL on NEON, PSHUFB on x86; both give 0 for indices with bit 7 set).
inline Vec lookup16(Vec table, Vec idx) {
#if defined(__aarch64__)
    return vqtbl1q_u8(table, idx);
#else
    return _mm_shuffle_epi8(table, idx);
#endif
}

// --- prefetch hints (never fault, any address) ------------------------------
// On aarch64 the builtin keeps the offset in the PRFM immediate, so a run of
// prefetches at fixed distances costs one instruction each.
// Into the first-level cache, streaming (used once).
inline void prefetchL1Stream(const void* p) {
#if defined(__aarch64__)
    __builtin_prefetch(p, 0, 0);  // PRFM PLDL1STRM
#else
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_NTA);
#endif
}

// Into the second-level cache, kept for reuse.
inline void prefetchL2Keep(const void* p) {
#if defined(__aarch64__)
    __builtin_prefetch(p, 0, 2);  // PRFM PLDL2KEEP
#else
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T1);
#endif
}

// Into the second-level cache, streaming (x86 has no streaming hint for it).
inline void prefetchL2Stream(const void* p) {
#if defined(__aarch64__)
    __asm__ volatile("prfm pldl2strm, %0" : : "m"(*static_cast<const uint64_t*>(p)));
#else
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T1);
#endif
}

// The same hints with the distance folded into the instruction as an
// immediate: a run of prefetches at fixed distances from one pointer costs one
// instruction each and no address arithmetic.
template <int kAhead>
inline void prefetchL1StreamAhead(const void* p) {
#if defined(__aarch64__)
    __asm__ volatile("prfm pldl1strm, [%0, %1]" : : "r"(p), "i"(kAhead));
#else
    _mm_prefetch(static_cast<const char*>(p) + kAhead, _MM_HINT_NTA);
#endif
}

template <int kAhead>
inline void prefetchL2KeepAhead(const void* p) {
#if defined(__aarch64__)
    __asm__ volatile("prfm pldl2keep, [%0, %1]" : : "r"(p), "i"(kAhead));
#else
    _mm_prefetch(static_cast<const char*>(p) + kAhead, _MM_HINT_T1);
#endif
}

// --- code-generation hint -----------------------------------------------------
// Materialises v at this point of the program, in a vector register, so the
// compiler does not reorder a sum into long-lived temporaries. Costs nothing.
inline void keepInRegister(Vec& v) {
#if defined(__aarch64__)
    __asm__("" : "+w"(v));
#else
    __asm__("" : "+x"(v));
#endif
}

// --- CRC-32C steps (Castagnoli, reflected) ----------------------------------
inline uint32_t crc32cU64(uint32_t crc, uint64_t v) {
#if defined(__aarch64__)
    return __crc32cd(crc, v);
#else
    return static_cast<uint32_t>(_mm_crc32_u64(crc, v));
#endif
}

inline uint32_t crc32cU32(uint32_t crc, uint32_t v) {
#if defined(__aarch64__)
    return __crc32cw(crc, v);
#else
    return _mm_crc32_u32(crc, v);
#endif
}

inline uint32_t crc32cU16(uint32_t crc, uint16_t v) {
#if defined(__aarch64__)
    return __crc32ch(crc, v);
#else
    return _mm_crc32_u16(crc, v);
#endif
}

inline uint32_t crc32cU8(uint32_t crc, uint8_t v) {
#if defined(__aarch64__)
    return __crc32cb(crc, v);
#else
    return _mm_crc32_u8(crc, v);
#endif
}

// Two consecutive little-endian 64-bit words, read in one instruction (LDP)
// where the target has one.
struct U64Pair {
    uint64_t first;
    uint64_t second;
};

inline U64Pair loadU64Pair(const void* p) {
    U64Pair w;
#if defined(__aarch64__)
    __asm__("ldp %0, %1, %2" : "=r"(w.first), "=r"(w.second)
            : "Ump"(*static_cast<const uint8_t(*)[16]>(p)));
#else
    __builtin_memcpy(&w, p, sizeof w);
#endif
    return w;
}

// --- 64-bit lanes and carry-less multiply ------------------------------------
inline Vec fromU64(uint64_t lo, uint64_t hi) {
#if defined(__aarch64__)
    return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(lo), vcreate_u64(hi)));
#else
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
#endif
}

inline uint64_t lowU64(Vec v) {
#if defined(__aarch64__)
    return vgetq_lane_u64(vreinterpretq_u64_u8(v), 0);
#else
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v));
#endif
}

inline uint64_t highU64(Vec v) {
#if defined(__aarch64__)
    return vgetq_lane_u64(vreinterpretq_u64_u8(v), 1);
#else
    return static_cast<uint64_t>(_mm_extract_epi64(v, 1));
#endif
}

// Carry-less product of the low 64-bit lanes of a and b (128-bit result).
inline Vec clmulLow(Vec a, Vec b) {
#if defined(__aarch64__)
    return vreinterpretq_u8_p128(vmull_p64(static_cast<poly64_t>(lowU64(a)),
                                           static_cast<poly64_t>(lowU64(b))));
#else
    return _mm_clmulepi64_si128(a, b, 0x00);
#endif
}

// Carry-less product of the high 64-bit lanes of a and b.
inline Vec clmulHigh(Vec a, Vec b) {
#if defined(__aarch64__)
    return vreinterpretq_u8_p128(vmull_high_p64(vreinterpretq_p64_u8(a), vreinterpretq_p64_u8(b)));
#else
    return _mm_clmulepi64_si128(a, b, 0x11);
#endif
}

// --- whole-register byte shifts (zero-filled) --------------------------------
// The 128-bit value moved N bytes towards the high end (v * 2^(8N)).
template <int N>
inline Vec shiftLeftBytes(Vec v) {
    static_assert(N > 0 && N < 16);
#if defined(__aarch64__)
    return vextq_u8(vdupq_n_u8(0), v, 16 - N);
#else
    return _mm_slli_si128(v, N);
#endif
}

// The 128-bit value moved N bytes towards the low end (v / 2^(8N)).
template <int N>
inline Vec shiftRightBytes(Vec v) {
    static_assert(N > 0 && N < 16);
#if defined(__aarch64__)
    return vextq_u8(v, vdupq_n_u8(0), N);
#else
    return _mm_srli_si128(v, N);
#endif
}

}  // namespace zorv::simd

// The operations of the aarch64 NEON target (armv8-a with the CRC32 and
// crypto extensions): 16-byte registers, TBL look-ups, CRC32C instructions
// and the 64-bit polynomial multiply PMULL.
#pragma once

#include <arm_acle.h>
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace zorv::neon::simd {

inline constexpr const char* kTargetName = "neon";

using Vec = uint8x16_t;
inline constexpr std::size_t kVecBytes = 16;

// --- loads and stores (unaligned) -------------------------------------------
inline Vec load(const void* p) { return vld1q_u8(static_cast<const uint8_t*>(p)); }
inline void store(void* p, Vec v) { vst1q_u8(static_cast<uint8_t*>(p), v); }

// Four consecutive registers in one instruction (LD1 of four registers).
struct Vec4 {
    Vec v[4];
};
[[gnu::always_inline]] inline Vec4 load4(const uint8_t* p) {
    const uint8x16x4_t x = vld1q_u8_x4(p);
    return {{x.val[0], x.val[1], x.val[2], x.val[3]}};
}

// --- bitwise ----------------------------------------------------------------
// XOR is the compiler's own vector operator (a ^ b, a ^= b).
inline Vec zero() { return vdupq_n_u8(0); }
inline Vec splat(uint8_t b) { return vdupq_n_u8(b); }
inline Vec bitAnd(Vec a, Vec b) { return vandq_u8(a, b); }
inline Vec xor3(Vec a, Vec b, Vec c) { return a ^ b ^ c; }

// Every byte shifted right by 4 (the high nibble moved down, zero-filled).
inline Vec shiftRight4(Vec v) { return vshrq_n_u8(v, 4); }
// Every byte shifted left by 1 (the top bit dropped).
inline Vec shiftLeft1(Vec v) { return vshlq_n_u8(v, 1); }
// 0xFF in every byte whose top bit is set, 0x00 elsewhere.
inline Vec topBitMask(Vec v) { return vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(v), 7)); }

// 16-entry table look-up: lane i = table[idx[i]] for indices 0..15 (TBL).
inline Vec lookup16(Vec table, Vec idx) { return vqtbl1q_u8(table, idx); }
// A 16-byte table for lookup16.
inline Vec loadTable16(const uint8_t* p) { return load(p); }

// --- prefetch hints (never fault, any address) ------------------------------
// The builtin keeps an offset in the PRFM addressing, register or immediate.
inline void prefetchL1Stream(const void* p) { __builtin_prefetch(p, 0, 0); }  // PRFM PLDL1STRM
inline void prefetchL2Keep(const void* p) { __builtin_prefetch(p, 0, 2); }    // PRFM PLDL2KEEP
inline void prefetchL2Stream(const void* p) {
    __asm__ volatile("prfm pldl2strm, %0" : : "m"(*static_cast<const uint64_t*>(p)));
}

// The distance as an immediate of the instruction: a run of prefetches at
// fixed distances from one pointer costs one instruction each.
template <int kAhead>
inline void prefetchL1StreamAhead(const void* p) {
    __asm__ volatile("prfm pldl1strm, [%0, %1]" : : "r"(p), "i"(kAhead));
}
template <int kAhead>
inline void prefetchL2KeepAhead(const void* p) {
    __asm__ volatile("prfm pldl2keep, [%0, %1]" : : "r"(p), "i"(kAhead));
}

// --- large copies -------------------------------------------------------------
// Copies prefetch their source ahead in software.
inline constexpr bool kPrefetchCopies = true;

// --- code-generation hint -----------------------------------------------------
// Materialises v at this point of the program, in a vector register, so the
// compiler does not reorder a sum into long-lived temporaries. Costs nothing.
inline void keepInRegister(Vec& v) { __asm__("" : "+w"(v)); }

// --- CRC-32C steps (Castagnoli, reflected) ----------------------------------
inline uint32_t crc32cU64(uint32_t crc, uint64_t v) { return __crc32cd(crc, v); }
inline uint32_t crc32cU32(uint32_t crc, uint32_t v) { return __crc32cw(crc, v); }
inline uint32_t crc32cU16(uint32_t crc, uint16_t v) { return __crc32ch(crc, v); }
inline uint32_t crc32cU8(uint32_t crc, uint8_t v) { return __crc32cb(crc, v); }

// Two consecutive little-endian 64-bit words in one instruction (LDP).
struct U64Pair {
    uint64_t first;
    uint64_t second;
};
inline U64Pair loadU64Pair(const void* p) {
    U64Pair w;
    __asm__("ldp %0, %1, %2" : "=r"(w.first), "=r"(w.second) : "Ump"(*static_cast<const uint8_t(*)[16]>(p)));
    return w;
}

// --- carry-less multiply on 128-bit lanes -------------------------------------
// ClmulVec holds one or more 128-bit lanes; every operation works lane by lane.
using ClmulVec = uint8x16_t;
inline constexpr std::size_t kClmulLanes = 1;

inline ClmulVec loadClmul(const void* p) { return load(p); }
// The pair (lo, hi) in every lane.
inline ClmulVec broadcastU64Pair(uint64_t lo, uint64_t hi) {
    return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(lo), vcreate_u64(hi)));
}
// Lane l holds (lo[l], hi[l]).
inline ClmulVec u64PairPerLane(const uint64_t* lo, const uint64_t* hi) { return broadcastU64Pair(lo[0], hi[0]); }
inline uint64_t lowU64(ClmulVec v) { return vgetq_lane_u64(vreinterpretq_u64_u8(v), 0); }
inline uint64_t highU64(ClmulVec v) { return vgetq_lane_u64(vreinterpretq_u64_u8(v), 1); }
// Carry-less product of the low (high) 64-bit halves of a and b, per lane.
inline ClmulVec clmulLow(ClmulVec a, ClmulVec b) {
    return vreinterpretq_u8_p128(vmull_p64(static_cast<poly64_t>(lowU64(a)), static_cast<poly64_t>(lowU64(b))));
}
inline ClmulVec clmulHigh(ClmulVec a, ClmulVec b) {
    return vreinterpretq_u8_p128(vmull_high_p64(vreinterpretq_p64_u8(a), vreinterpretq_p64_u8(b)));
}
// The 128-bit lane moved N bytes towards its high (low) end, zero-filled.
template <int N>
inline ClmulVec shiftLeftBytes(ClmulVec v) {
    static_assert(N > 0 && N < 16);
    return vextq_u8(vdupq_n_u8(0), v, 16 - N);
}
template <int N>
inline ClmulVec shiftRightBytes(ClmulVec v) {
    static_assert(N > 0 && N < 16);
    return vextq_u8(v, vdupq_n_u8(0), N);
}
inline ClmulVec lookupClmul16(ClmulVec table, ClmulVec idx) { return lookup16(table, idx); }
// One 128-bit value: the lanes XORed together (here there is one), and back.
using Clmul128 = ClmulVec;
inline Clmul128 foldLanes(ClmulVec v) { return v; }
inline ClmulVec widenClmul(Clmul128 v) { return v; }
inline Clmul128 lastLane(ClmulVec v) { return v; }
inline Clmul128 loadClmul128(const void* p) { return loadClmul(p); }
inline Clmul128 clmul128Of(uint64_t lo, uint64_t hi) { return broadcastU64Pair(lo, hi); }
// CRC-32C runs as one chain of CRC32C instructions (the unit is fast here);
// the other targets fold it by carry-less multiplication.
inline constexpr bool kCrc32cFolds = false;
// Independent carry-less multiply chains a checksum keeps in flight.
inline constexpr std::size_t kClmulChains = 4;

// --- 16-byte sub-vectors of consecutive units ---------------------------------
// The vector codes work on the four 16-byte sub-vectors of a 64-byte unit;
// here one unit's four fill four registers, loaded in one instruction.
struct SubvectorsOfUnits {
    using V = Vec;
    static constexpr std::size_t kUnits = 1;
    static V load(const uint8_t* p) { return simd::load(p); }
    static void store(uint8_t* p, V v) { simd::store(p, v); }
    using Four = Vec4;
    [[gnu::always_inline]] static Four loadFour(const uint8_t* p) { return load4(p); }
    static void storeFour(uint8_t* p, V s0, V s1, V s2, V s3) {
        store(p, s0);
        store(p + 16, s1);
        store(p + 32, s2);
        store(p + 48, s3);
    }
};
using SubvectorsOfOneUnit = SubvectorsOfUnits;

}  // namespace zorv::neon::simd

namespace zorv::neon::simd {
// GF(2^8) constants by split-nibble tables (TBL); see the shared definitions.
#include "simd/nibble_multiply-inl.h"
}  // namespace zorv::neon::simd

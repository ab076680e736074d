// The per-unit engine of the generic Reed-Solomon codecs. Every encoder and
// decode kernel computes its outputs as fixed linear combinations of a list
// of source blocks: one optional plain XOR of a prefix of the sources (check
// row 0) and up to three weighted sums whose per-source split-nibble tables
// are built once per call. A source unit is loaded once, its nibbles split
// once and shared by every weighted sum; the loop has no test on the loss
// pattern, which is fixed by the Shape at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "simd/prefetch.h"
#include "codecs/rs/rs_coef.h"
#include "gf/gf_vec.h"
#include "simd/lanes.h"

namespace zorv::rs {

// At most k + m - 1 survivors, plus the zero area when no survivor feeds row 0.
inline constexpr uint32_t kMaxSources = kMaxRsBlocks;

struct Shape {
    uint32_t rows;       // weighted sums, each stored to its own output
    bool xorAcc;         // the XOR of the first xorCount sources is an output too...
    uint32_t xorRows;    // ...after the first xorRows weighted sums are XORed into it
    bool firstUnit;      // source 0 has weight 1 in every sum: no table, no multiply
    Prefetch prefetch;
};

template <uint32_t R>
struct CombinePlan {
    static constexpr uint32_t kRows = R;
    const uint8_t* src[kMaxSources];
    uint32_t xorCount;  // sources [0, xorCount) feed the XOR; at least 1 when the shape has it
    uint32_t count;
    uint8_t* out[R + 1];  // the XOR output first (if any), then one per weighted sum
    alignas(16) uint8_t tables[kMaxSources][R == 0 ? 1 : R][32];
};

namespace detail {

using simd::Unit;
using simd::Vec;

template <Prefetch P>
inline Unit loadSource(const uint8_t* block, std::size_t o) {
    prefetchSource<P>(block, o);
    return simd::loadUnit(block + o);
}

// Adds source unit d into the XOR (if Xor) and, times its R tables, into the
// weighted sums; one vector at a time, so the tables, the sums and one
// vector's nibbles are all that is live.
template <uint32_t R, bool Xor, bool First>
inline void addSource(Unit& acc, std::array<Unit, R>& rows, const Unit& d, const uint8_t* tables) {
    const Vec mask = simd::splat(0x0F);
    Vec low[R == 0 ? 1 : R], high[R == 0 ? 1 : R];
    for (uint32_t r = 0; r < R; ++r) {
        low[r] = simd::load(tables + 32 * r);
        high[r] = simd::load(tables + 32 * r + 16);
    }
    for (int v = 0; v < 4; ++v) {
        if constexpr (Xor) acc.v[v] = First ? d.v[v] : acc.v[v] ^ d.v[v];
        if constexpr (R > 0) {
            const Vec lo = simd::bitAnd(d.v[v], mask), hi = simd::shiftRight4(d.v[v]);
            for (uint32_t r = 0; r < R; ++r) {
                if constexpr (First) {
                    rows[r].v[v] = simd::lookup16(low[r], lo) ^ simd::lookup16(high[r], hi);
                } else {
                    rows[r].v[v] ^= simd::lookup16(low[r], lo);
                    rows[r].v[v] ^= simd::lookup16(high[r], hi);
                }
            }
        }
    }
}

}  // namespace detail

// Scheduling before register allocation would hoist every table look-up of
// a source ahead of the sums and spill up to four of the sixteen sum registers
// each source; the loop is kept in source order instead.
template <Shape S>
[[gnu::optimize("no-schedule-insns")]] void combineUnits(const CombinePlan<S.rows>& plan, uint32_t bytes) {
    using detail::Unit;
    constexpr uint32_t R = S.rows;
    const uint32_t count = plan.count;
    const uint32_t xorCount = S.xorAcc ? plan.xorCount : 0;
    for (std::size_t o = 0; o + 64 <= bytes; o += 64) {
        Unit acc;
        std::array<Unit, R> rows;
        {
            const Unit d = detail::loadSource<S.prefetch>(plan.src[0], o);
            if constexpr (S.firstUnit) {
                acc = d;
                for (uint32_t r = 0; r < R; ++r) rows[r] = d;
            } else {
                detail::addSource<R, true, true>(acc, rows, d, plan.tables[0][0]);
            }
        }
        uint32_t s = 1;
        if constexpr (S.xorAcc) {
            for (; s < xorCount; ++s)
                detail::addSource<R, true, false>(acc, rows, detail::loadSource<S.prefetch>(plan.src[s], o),
                                                  plan.tables[s][0]);
        }
        if constexpr (R > 0) {
            for (; s < count; ++s)
                detail::addSource<R, false, false>(acc, rows, detail::loadSource<S.prefetch>(plan.src[s], o),
                                                   plan.tables[s][0]);
        }
        if constexpr (S.xorAcc) {
            for (uint32_t r = 0; r < S.xorRows; ++r) acc ^= rows[r];
            simd::storeUnit(plan.out[0] + o, acc);
        }
        for (uint32_t r = 0; r < R; ++r) simd::storeUnit(plan.out[(S.xorAcc ? 1 : 0) + r] + o, rows[r]);
    }
}

// 2 * v under 0x11D: shift left and fold the carried-out bit back in.
inline simd::Unit gfDoubleUnit(const simd::Unit& u) {
    const simd::Vec poly = simd::splat(kPoly11D);
    simd::Unit r;
    for (int v = 0; v < 4; ++v) r.v[v] = simd::shiftLeft1(u.v[v]) ^ simd::bitAnd(simd::topBitMask(u.v[v]), poly);
    return r;
}

// Two parities by one downward Horner pass: S0 = XOR of the data and
// S1 = sum of 2^i * Di (doubling is cheaper than a table product here).
// The short code stores them as they are; the extended code solves
// P1 = S1 / 2^k and P0 = S0 + P1 (inverseOfP1Point = 1 / 2^k).
template <Family F, Prefetch P>
void encodeTwoParities(uint32_t k, uint32_t bytes, uint8_t* const* data, uint8_t* const* parity,
                       uint8_t inverseOfP1Point) {
    using detail::Unit;
    const NibbleMul solve = nibbleMul11D(inverseOfP1Point);
    for (std::size_t o = 0; o + 64 <= bytes; o += 64) {
        Unit s0 = detail::loadSource<P>(data[k - 1], o);
        Unit s1 = s0;
        for (uint32_t i = k - 1; i-- > 0;) {
            const Unit d = detail::loadSource<P>(data[i], o);
            s0 ^= d;
            s1 = gfDoubleUnit(s1) ^ d;
        }
        if constexpr (F == Family::Extended) {
            s1 = gfMulUnit(solve, s1);
            s0 ^= s1;
        }
        simd::storeUnit(parity[0] + o, s0);
        simd::storeUnit(parity[1] + o, s1);
    }
}

}  // namespace zorv::rs

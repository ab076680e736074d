// The split-nibble multiply: a vector times a GF(2^8) constant c is
// lowTable[v & 0x0F] ^ highTable[v >> 4], exact because multiplication
// distributes over XOR. A kernel loads a constant's two tables once and keeps
// them in registers; a vector multiplied by several constants is split into
// its nibbles once.
#pragma once

#include <cstddef>
#include <utility>

#include "gf/gf_tables.h"
#include "simd/lanes.h"

namespace zorv {

// A constant's two tables, loaded into registers.
struct NibbleMul {
    simd::Vec low;   // c * j
    simd::Vec high;  // c * (j << 4)
};

// The same two tables as data, for coefficients known at compile time.
struct alignas(16) NibbleTables {
    uint8_t low[16];
    uint8_t high[16];
};

constexpr NibbleTables nibbleTablesOf(uint8_t c, uint8_t lowPoly) {
    NibbleTables t{};
    for (unsigned j = 0; j < 16; ++j) {
        t.low[j] = gfProduct(c, static_cast<uint8_t>(j), lowPoly);
        t.high[j] = gfProduct(c, static_cast<uint8_t>(j << 4), lowPoly);
    }
    return t;
}

[[gnu::always_inline]] inline NibbleMul loadMul(const NibbleTables& t) {
    return {simd::load(t.low), simd::load(t.high)};
}

// From the process-wide nibble tables of a field, 32 bytes per constant.
inline NibbleMul nibbleMulOf(const uint8_t* nibbleTable, uint8_t c) {
    return {simd::load(nibbleTable + c * 32u), simd::load(nibbleTable + c * 32u + 16)};
}
inline NibbleMul nibbleMul11D(uint8_t c) { return nibbleMulOf(nibbleTable11D, c); }
inline NibbleMul nibbleMul139(uint8_t c) { return nibbleMulOf(nibbleTable139, c); }

// The nibble indices of N vectors, computed once and shared by every
// constant they are multiplied by.
template <std::size_t N>
struct SplitLanes {
    simd::Vec low[N];
    simd::Vec high[N];
};

namespace detail {

template <std::size_t N, std::size_t... I>
[[gnu::always_inline]] inline SplitLanes<N> splitEach(const simd::Lanes<N>& x, std::index_sequence<I...>) {
    // A constant mask rather than a load: it stays in a register even across
    // stores the compiler cannot prove are elsewhere.
    const simd::Vec mask = simd::splat(0x0F);
    SplitLanes<N> s;
    ((s.low[I] = simd::bitAnd(x.v[I], mask), s.high[I] = simd::shiftRight4(x.v[I])), ...);
    return s;
}

template <std::size_t N, std::size_t... I>
[[gnu::always_inline]] inline simd::Lanes<N> productEach(const NibbleMul& m, const SplitLanes<N>& s,
                                                         std::index_sequence<I...>) {
    simd::Lanes<N> r;
    ((r.v[I] = simd::lookup16(m.low, s.low[I]) ^ simd::lookup16(m.high, s.high[I])), ...);
    return r;
}

}  // namespace detail

template <std::size_t N>
[[gnu::always_inline]] inline SplitLanes<N> splitNibbles(const simd::Lanes<N>& x) {
    return detail::splitEach<N>(x, std::make_index_sequence<N>{});
}

template <std::size_t N>
[[gnu::always_inline]] inline simd::Lanes<N> product(const NibbleMul& m, const SplitLanes<N>& s) {
    return detail::productEach<N>(m, s, std::make_index_sequence<N>{});
}

// c * x for N vectors.
template <std::size_t N>
[[gnu::always_inline]] inline simd::Lanes<N> gfMulLanes(const NibbleMul& m, const simd::Lanes<N>& x) {
    return product(m, splitNibbles(x));
}

inline simd::Unit gfMulUnit(const NibbleMul& m, const simd::Unit& u) { return gfMulLanes(m, u); }

}  // namespace zorv

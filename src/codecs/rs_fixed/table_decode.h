// The decode side of the table-driven scheme: what prepareDecode leaves in the
// context (the sorted loss list, the check rows of the syndromes and the
// inverse of the pattern) and the last step of every syndrome kernel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/rs_fixed/inverse_tables.h"
#include "gf/gf_vec.h"
#include "interface/codec.h"

namespace zorv::table_scheme {

struct TableDecodeData {
    uint8_t decodeCoef[16];  // row i rebuilds the i-th lost block from the syndromes
    uint32_t rows[4];        // the check rows of the syndromes, in order
};
static_assert(sizeof(TableDecodeData) <= sizeof(DecodeContext::codecData));

// Copies the loss list, sorts it and, for two or more losses, the rows and the
// inverse of the pattern. Returns the loss count.
uint32_t prepareTableDecode(DecodeContext* ctx, const void* param, uint32_t k, const InverseTables& tables);

// Lost block i <- sum over s of coef[i][s] * S[s], N vectors of every output.
template <uint32_t E, std::size_t N>
[[gnu::always_inline]] inline void solveFromSyndromes(const simd::Lanes<N> (&syndromes)[E],
                                                      const NibbleMul (&coef)[E * E], uint8_t* const (&out)[E],
                                                      std::size_t o) {
    SplitLanes<N> split[E];
    for (uint32_t s = 0; s < E; ++s) split[s] = splitNibbles(syndromes[s]);
    for (uint32_t i = 0; i < E; ++i) {
        simd::Lanes<N> acc = product(coef[i * E], split[0]);
        for (uint32_t s = 1; s < E; ++s) acc ^= product(coef[i * E + s], split[s]);
        simd::storeLanes(out[i] + o, acc);
    }
}

// acc = x for the first term of a sum, acc ^= x for the others; the sum is
// formed here, term by term, so that no term outlives its own step.
template <bool kFirst, std::size_t N>
[[gnu::always_inline]] inline void addTerm(simd::Lanes<N>& acc, const simd::Lanes<N>& x) {
    if constexpr (kFirst)
        acc = x;
    else
        acc ^= x;
    simd::keepInRegisters(acc);
}

}  // namespace zorv::table_scheme

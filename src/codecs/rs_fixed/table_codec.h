// What every table-driven codec shares: encode, the parity re-encoding
// kernels, the choice of kernel for a loss pattern, and the inverse tables
// built at load. A family of codes adds how its parities and syndromes are
// summed (FixedRs in fixed_rs.cpp, Grouped in vector_fixed/grouped_codec.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "simd/prefetch.h"
#include "codecs/common/unroll.h"
#include "codecs/common/xor_kernels.h"
#include "codecs/rs_fixed/inverse_tables.h"
#include "codecs/rs_fixed/table_decode.h"
#include "interface/codec.h"

namespace zorv::table_scheme {

// Family provides:
//   K, M and Scheme, the code as the inverse tables read it (kData, kParity,
//     checkMatrix, kBorders, invert<E>);
//   encodeParities(bytes, data, parity): every parity, as encode writes them;
//   recomputeParities<kRows>(bytes, data, parity): the parities of the set
//     kRows (bit r for Pr) from the data;
//   recomputesParities(e, lost): whether e lost parities, and nothing else,
//     are re-encoded rather than solved;
//   syndromeKernelFor(e, lost): the kernel of every other pattern of e >= 2.
template <class Family>
struct TableCodec {
    static constexpr uint32_t K = Family::K, M = Family::M;
    static constexpr uint32_t kAllRows = (1u << M) - 1;

    static int encode(uint32_t, uint32_t blockSize, uint8_t* const* data, uint8_t* const* parity) {
        Family::encodeParities(blockSize, data, parity);
        return 0;
    }

    // The lost parities of kRows recomputed from the data, as encode does.
    template <uint32_t kRows>
    static int parityRecomputeKernel(const DecodeContext*, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                                     uint8_t* const* parity) {
        Family::template recomputeParities<kRows>(chunkBytes, data, parity);
        return 0;
    }

    template <std::size_t... kRows>
    static constexpr std::array<DecodeKernel, sizeof...(kRows)> parityKernelsOf(std::index_sequence<kRows...>) {
        return {(kRows == 0 ? nullptr : parityRecomputeKernel<kRows>)...};
    }
    // Indexed by the set of lost parities (bit r for Pr).
    static constexpr auto parityKernels = parityKernelsOf(std::make_index_sequence<kAllRows + 1>{});

    static DecodeKernel prepareDecode(DecodeContext* ctx, const void* param) {
        const uint32_t e = prepareTableDecode(ctx, param, K, inverseTables<typename Family::Scheme>);
        const uint32_t* lost = ctx->lossList;
        if (e == 1) return lost[0] <= K ? xorRepairKernel<K, Prefetch::stream> : parityKernels[1u << (lost[0] - K)];
        if (lost[0] >= K && Family::recomputesParities(e, lost)) {
            uint32_t set = 0;
            for (uint32_t j = 0; j < e; ++j) set |= 1u << (lost[j] - K);
            return parityKernels[set];
        }
        return Family::syndromeKernelFor(e, lost);
    }

    static constexpr CodecOps record(const char* name) {
        using Scheme = typename Family::Scheme;
        return {encode, prepareDecode, initInverseTables<Scheme>, finiInverseTables<Scheme>, name};
    }
};

}  // namespace zorv::table_scheme

// Encoders and decode kernels of the generic Reed-Solomon codecs, generated
// from a compile-time description of each loss class.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/rs/rs_combine.h"
#include "codecs/rs/rs_plan.h"
#include "interface/codec.h"

namespace zorv::rs {

// A loss class: how many lost blocks the closed forms solve and how many lost
// parities P1 .. P3 are recomputed (short code only). variant tells apart the
// named kernels of one shape (for example two data blocks or a data block and
// P0), so that each is its own routine.
struct LossClass {
    Family family;
    uint32_t m;
    uint32_t solved;
    uint32_t recomputed;
    uint32_t variant = 0;
};

constexpr Shape shapeOf(LossClass c) {
    const bool xorAcc = c.solved > 0;
    const uint32_t rows = weightedSums(c.solved, c.recomputed);
    // XOR-only kernels stream their sources through the first-level cache only.
    return {rows, xorAcc, xorAcc ? c.solved - 1 : 0, !xorAcc,
            rows == 0 ? Prefetch::Stream : Prefetch::StreamAndKeep};
}

inline void collectBlocks(uint32_t k, uint32_t m, uint8_t* const* data, uint8_t* const* parity,
                          uint8_t** blocks) {
    for (uint32_t i = 0; i < k; ++i) blocks[i] = data[i];
    for (uint32_t r = 0; r < m; ++r) blocks[k + r] = parity[r];
}

template <Shape S>
void runPlan(const SolveSetup& setup, Family f, uint32_t m, uint32_t k, uint8_t* const* data,
             uint8_t* const* parity, uint32_t bytes) {
    uint8_t* blocks[kMaxRsBlocks];
    collectBlocks(k, m, data, parity, blocks);
    CombinePlan<S.rows> plan;
    fillCombinePlan(plan, setup, f, m, k, blocks);
    combineUnits<S>(plan, bytes);
}

// Every kernel derives its scalars again from the loss list and k, so chunks
// are independent.
template <LossClass C>
int lossClassKernel(const DecodeContext* ctx, uint32_t k, uint32_t chunkBytes, uint8_t* const* data,
                    uint8_t* const* parity) {
    const SolveSetup setup = planSolve(C.family, C.m, k, ctx->lossList, C.solved + C.recomputed);
    runPlan<shapeOf(C)>(setup, C.family, C.m, k, data, parity, chunkBytes);
    return 0;
}

// Encoding is decoding with every parity lost: P0 is the XOR output, the other
// parities are weighted sums of the data (the short code's D0 has weight 1 in
// all of them). Two parities take the Horner pass with doubling instead.
template <Family F, uint32_t M, Prefetch P>
void encodeVariant(uint32_t k, uint32_t bytes, uint8_t* const* data, uint8_t* const* parity) {
    if constexpr (M == 2) {
        const uint8_t inverseOfP1Point = F == Family::Extended ? gfDiv11D(1, rowEntry(F, k, 1, k + 1)) : 0;
        encodeTwoParities<F, P>(k, bytes, data, parity, inverseOfP1Point);
    } else {
        uint32_t parities[M];
        for (uint32_t r = 0; r < M; ++r) parities[r] = k + r;
        const SolveSetup setup = planSolve(F, M, k, parities, M);
        constexpr Shape kShape = {M - 1, true, F == Family::Extended ? M - 1 : 0, F == Family::Short, P};
        runPlan<kShape>(setup, F, M, k, data, parity, bytes);
    }
}

template <Family F, uint32_t M>
int rsEncode(uint32_t k, uint32_t blockSize, uint8_t* const* data, uint8_t* const* parity) {
    if (blockSize < 1024)
        encodeVariant<F, M, Prefetch::None>(k, blockSize, data, parity);
    else
        encodeVariant<F, M, Prefetch::StreamAndKeep>(k, blockSize, data, parity);
    return 0;
}

// The short encoder run as a kernel, for a chunk that lost every parity.
template <uint32_t M>
int encodeAsKernel(const DecodeContext*, uint32_t k, uint32_t chunkBytes, uint8_t* const* data,
                   uint8_t* const* parity) {
    return rsEncode<Family::Short, M>(k, chunkBytes, data, parity);
}

// A kernel with the name it has in the decode tables.
struct NamedKernel {
    DecodeKernel kernel;
    const char* name;
};

// Every decode kernel of the short and of the extended records, by name.
extern const std::array<NamedKernel, 31> kShortNamedKernels;
extern const std::array<NamedKernel, 9> kExtendedNamedKernels;

// The name of a kernel of the six generic records, or null.
const char* rsKernelName(DecodeKernel kernel);

}  // namespace zorv::rs

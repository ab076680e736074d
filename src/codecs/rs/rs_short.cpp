// "qrs_short_2", "qrs_short_3", "qrs_short_4": the systematic short code.
// The lost data and P0 are solved from row 0 and the rows of the first
// surviving parities; lost parities P1 .. P3 are recomputed from the completed
// data, folded into the same single pass as weighted sums of the survivors.
#include <array>

#include "codecs/rs/rs_codecs.h"
#include "codecs/rs/rs_kernels.h"
#include "gf/matrix.h"

namespace zorv {

namespace rs {

namespace {

// Names the kernel of one loss shape: M parities, Solved blocks from the closed forms, Recomputed
// parities as weighted sums. Variant tells apart kernels whose three counts are equal, and stays 0
// where the counts alone settle the choice.
template <uint32_t M, uint32_t Solved, uint32_t Recomputed, uint32_t Variant = 0>
constexpr DecodeKernel shortKernel = lossClassKernel<LossClass{Family::Short, M, Solved, Recomputed, Variant}>;

// Variants of one shape.
constexpr uint32_t kDataAndP0 = 1;
// These share the value 1 with kDataAndP0 without a clash, since they go with the shape of no
// solved block and one recomputed parity, while kDataAndP0 goes with two solved blocks.
constexpr uint32_t kOnlyP1 = 1, kOnlyP2 = 2;

// The kernel of a sorted loss list with `solved` lost blocks among the data
// and P0 (P0 among them if withP0) and `recomputed` lost parities P1 .. P3,
// the first of them firstParity.
template <uint32_t M>
DecodeKernel shortKernelFor(uint32_t solved, uint32_t recomputed, bool withP0, uint32_t firstParity) {
    // Expects a non-empty loss list of at most M blocks. Each case tests the smaller recomputed
    // counts first, so its last return takes the one count left. The if constexpr guards keep
    // shapes that M parities cannot cover from being instantiated.
    switch (solved) {
        case 0:
            if (recomputed == 1) {
                // Only M = 3 has a kernel per parity here. M = 2 has just P1 to recompute, and M =
                // 4 uses one kernel whichever of P1 .. P3 is lost.
                if constexpr (M == 3)
                    return firstParity == 1 ? shortKernel<3, 0, 1, kOnlyP1> : shortKernel<3, 0, 1, kOnlyP2>;
                else
                    return shortKernel<M, 0, 1>;
            }
            if constexpr (M >= 3) {
                if (recomputed == 2) return shortKernel<M, 0, 2>;
            }
            if constexpr (M >= 4) return shortKernel<M, 0, 3>;
            break;
        case 1:
            if (recomputed == 0) return shortKernel<M, 1, 0>;
            if constexpr (M >= 3) {
                // All M parities are lost and the data is intact, so this is an encode. The test
                // must precede the plain counts: with M = 3, losing P0, P1 and P2 gives recomputed
                // = 2, which would otherwise select shortKernel<3, 1, 2>.
                if (withP0 && recomputed == M - 1) return encodeAsKernel<M>;
            }
            if (recomputed == 1) return shortKernel<M, 1, 1>;
            if constexpr (M >= 3) {
                if (recomputed == 2) return shortKernel<M, 1, 2>;
            }
            if constexpr (M >= 4) return shortKernel<M, 1, 3>;
            break;
        case 2:
            if (recomputed == 0) return shortKernel<M, 2, 0>;
            if constexpr (M >= 3) {
                // The two solved blocks are either two data blocks or one data block and P0, and
                // the variant keeps these apart. Without a recomputed parity one kernel covers
                // both.
                if (recomputed == 1) return withP0 ? shortKernel<M, 2, 1, kDataAndP0> : shortKernel<M, 2, 1>;
            }
            if constexpr (M >= 4) return withP0 ? shortKernel<M, 2, 2, kDataAndP0> : shortKernel<M, 2, 2>;
            break;
        case 3:
            if constexpr (M >= 3) {
                if (recomputed == 0) return shortKernel<M, 3, 0>;
            }
            if constexpr (M >= 4) return shortKernel<M, 3, 1>;
            break;
        default:
            if constexpr (M >= 4) return shortKernel<M, 4, 0>;
            break;
    }
    // Reached when the counts do not fit M, for example three solved blocks with M = 2.
    return nullptr;
}

// Sorts the losses, splits them at P0 and picks the kernel from the resulting counts. With k = 10
// and losses {12, 3, 10}, the sorted list is {3, 10, 12}, so solved = 2, withP0 is true and
// firstParity = 2; for M = 3 that selects shortKernel<3, 2, 1, kDataAndP0>.
template <uint32_t M>
DecodeKernel shortPrepareDecode(DecodeContext* ctx, const void* param) {
    const auto* p = static_cast<const ZorvEcParam*>(param);
    const uint32_t k = p->dataNum, n = p->lossNum;
    // The sort works on this copy, so the caller's lossIndex keeps its order.
    for (uint32_t i = 0; i < n; ++i) ctx->lossList[i] = p->lossIndex[i];
    if (n > 1) sortAscendingU32(ctx->lossList, n);
    // Indices below k are data, k is P0 and k + r is Pr, so in ascending order the solved blocks
    // form a prefix.
    uint32_t solved = 0;
    while (solved < n && ctx->lossList[solved] <= k) ++solved;
    // P0 has the highest index of the solved blocks, so if lost it ends the prefix.
    const bool withP0 = solved > 0 && ctx->lossList[solved - 1] == k;
    const uint32_t firstParity = solved < n ? ctx->lossList[solved] - k : 0;
    return shortKernelFor<M>(solved, n - solved, withP0, firstParity);
}

}  // namespace

// Holds an entry for each kernel shortKernelFor can return: 4 for M = 2, 11 for M = 3 and 16 for M
// = 4. A new shape needs a new entry and a larger array size.
constinit const std::array<NamedKernel, 31> kShortNamedKernels = {{
    {shortKernel<2, 1, 0>, "qrs_short_2 xorRepairKernel"},
    {shortKernel<2, 0, 1>, "qrs_short_2 parityRecomputeKernel"},
    {shortKernel<2, 1, 1>, "qrs_short_2 xorRecomputeKernel"},
    {shortKernel<2, 2, 0>, "qrs_short_2 pairSolveKernel"},

    {shortKernel<3, 1, 0>, "qrs_short_3 xorRepairKernel"},
    {shortKernel<3, 0, 1, kOnlyP1>, "qrs_short_3 parityRecomputeKernel (P1)"},
    {shortKernel<3, 0, 1, kOnlyP2>, "qrs_short_3 parityRecomputeKernel (P2)"},
    {shortKernel<3, 0, 2>, "qrs_short_3 paritiesRecomputeKernel"},
    {encodeAsKernel<3>, "qrs_short_3 encodeAsKernel"},
    {shortKernel<3, 1, 1>, "qrs_short_3 xorRecomputeKernel (one parity)"},
    {shortKernel<3, 1, 2>, "qrs_short_3 xorRecomputeKernel (two parities)"},
    {shortKernel<3, 2, 0>, "qrs_short_3 pairSolveKernel"},
    {shortKernel<3, 2, 1>, "qrs_short_3 pairSolveRecomputeKernel (two data)"},
    {shortKernel<3, 2, 1, kDataAndP0>, "qrs_short_3 pairSolveRecomputeKernel (data and P0)"},
    {shortKernel<3, 3, 0>, "qrs_short_3 tripleSolveKernel"},

    {shortKernel<4, 1, 0>, "qrs_short_4 xorRepairKernel"},
    {shortKernel<4, 0, 1>, "qrs_short_4 parityRecomputeKernel"},
    {shortKernel<4, 0, 2>, "qrs_short_4 paritiesRecomputeKernel (two)"},
    {shortKernel<4, 0, 3>, "qrs_short_4 paritiesRecomputeKernel (three)"},
    {encodeAsKernel<4>, "qrs_short_4 encodeAsKernel"},
    {shortKernel<4, 1, 1>, "qrs_short_4 xorRecomputeKernel (one parity)"},
    {shortKernel<4, 1, 2>, "qrs_short_4 xorRecomputeKernel (two parities)"},
    {shortKernel<4, 1, 3>, "qrs_short_4 xorRecomputeKernel (three parities)"},
    {shortKernel<4, 2, 0>, "qrs_short_4 pairSolveKernel"},
    {shortKernel<4, 2, 1>, "qrs_short_4 pairSolveRecomputeKernel (two data, one parity)"},
    {shortKernel<4, 2, 2>, "qrs_short_4 pairSolveRecomputeKernel (two data, two parities)"},
    {shortKernel<4, 2, 1, kDataAndP0>, "qrs_short_4 pairSolveRecomputeKernel (data and P0, one parity)"},
    {shortKernel<4, 2, 2, kDataAndP0>, "qrs_short_4 pairSolveRecomputeKernel (data and P0, two parities)"},
    {shortKernel<4, 3, 0>, "qrs_short_4 tripleSolveKernel"},
    {shortKernel<4, 3, 1>, "qrs_short_4 tripleSolveRecomputeKernel"},
    {shortKernel<4, 4, 0>, "qrs_short_4 quadSolveKernel"},
}};

}  // namespace rs

// The two null entries are the init and fini hooks: this codec builds no tables of its own.
constinit const CodecOps qrsShort2Codec = {rs::rsEncode<rs::Family::Short, 2>, rs::shortPrepareDecode<2>, nullptr,
                                           nullptr, "qrs_short_2"};
constinit const CodecOps qrsShort3Codec = {rs::rsEncode<rs::Family::Short, 3>, rs::shortPrepareDecode<3>, nullptr,
                                           nullptr, "qrs_short_3"};
constinit const CodecOps qrsShort4Codec = {rs::rsEncode<rs::Family::Short, 4>, rs::shortPrepareDecode<4>, nullptr,
                                           nullptr, "qrs_short_4"};

}  // namespace zorv

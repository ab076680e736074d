// "qlrc_28_2_1": the parity update. The three check rows solved for L, G1 and
// G2 give a group A block the weights (1, c_i, c_i) and a group B block
// (0, c_i ^ 1, c_i): one product per block. Apart from encode and decode,
// whose code the update's kernels would otherwise share a file and its
// inlining choices with.
#include "codecs/common/update_kernels.h"
#include "codecs/lrc/lrc_codec.h"

namespace zorv::ZORV_TARGET_NS {

namespace {

constexpr CheckRows lrcUpdateCheckRows() {
    CheckRows h{};
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < kLrcBlocks; ++c) h[r][c] = lrcCheckRows[r][c];
    return h;
}
constexpr auto kLrcUpdateTable =
    makeUpdateTable<kLrcDataBlocks>(kLrcDataBlocks, 3, kPoly11D, [](uint32_t) { return lrcUpdateCheckRows(); });
static_assert(kLrcUpdateTable.weights[kLrcDataBlocks][3] == std::array<uint8_t, kMaxParityBlocks>{1, 4, 4, 0});
static_assert(kLrcUpdateTable.weights[kLrcDataBlocks][14] == std::array<uint8_t, kMaxParityBlocks>{0, 3, 2, 0});
// Three shapes: D0 (all plain), the rest of group A, group B.
static_assert(kLrcUpdateTable.shapeCount == 3);

}  // namespace

int lrcUpdate(uint32_t k, uint32_t dataIndex, uint32_t bytes, const uint8_t* delta, uint8_t* const* parity) {
    return weightedUpdate<kLrcUpdateTable, kPoly11D>(k, dataIndex, bytes, delta, parity);
}

}  // namespace zorv::ZORV_TARGET_NS

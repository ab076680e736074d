// The routines of the 6+2 code; the 6+3 code reuses them for every pattern
// that does not involve its third parity.
#pragma once

#include "codecs/vector/pair_tables.h"
#include "codecs/vector/vector_codes.h"

namespace zorv::ZORV_TARGET_NS::vector {

struct Codec62 {
    static constexpr const VectorCode& code = kCode62;
    static constexpr DecodeKernel xorRepair = xorRepairKernel<6, Prefetch::stream>;
    static constexpr std::array<DecodeKernel, 1> parityRecompute = {patternKernel<kCode62, blockBit(7), false>};
    static constexpr auto pairKernelTable = twoParityPairTable<kCode62>();
};

}  // namespace zorv::ZORV_TARGET_NS::vector

// "qec_vector_8_2": the 6+2 code extended by two data blocks. Its two-block
// kernels work unit by unit through an image of the whole stripe's unit.
#include "codecs/vector/pair_tables.h"
#include "codecs/vector/vector_codecs.h"
#include "codecs/vector/vector_codes.h"

namespace zorv {

namespace {

using namespace vector;

// One unit of every block of the stripe. It lives only for one unit step,
// so the compiler is free to keep its slots in registers.
struct UnitStaging {
    Unit data[8];
    Unit parity[2];

    Unit& slot(uint32_t b) { return b < 8 ? data[b] : parity[b - 8]; }
};

// Loads unit offset of every source into its slot and computes the lost
// blocks' slots with the pattern's network.
template <const Network& N>
inline void stageUnit(uint8_t* const* data, uint8_t* const* parity, std::size_t offset, UnitStaging& staging) {
    unrolled(std::make_index_sequence<N.sourceCount>{}, [&](auto s) {
        staging.slot(N.sources[s]) = simd::loadUnit(blockAt<8>(N.sources[s], data, parity) + offset);
    });
    Vec v[N.varCount()];
    unrolled(std::make_index_sequence<N.inputCount()>{},
             [&](auto i) { v[i] = staging.slot(N.sources[i / 4]).v[i % 4]; });
    unrolled(std::make_index_sequence<N.opCount>{}, [&](auto t) {
        constexpr XorOp op = N.ops[t];
        v[N.inputCount() + t] = v[op.a] ^ v[op.b];
    });
    unrolled(std::make_index_sequence<4 * N.outputCount>{},
             [&](auto r) { staging.slot(N.outputs[r / 4]).v[r % 4] = v[N.rowVar[r]]; });
}

// The block pointers are copied once: stores into the lost blocks could
// otherwise alias the caller's arrays and force a reload every unit.
template <const Network& N>
void runStaged(uint32_t chunkBytes, uint8_t* const* dataPtrs, uint8_t* const* parityPtrs) {
    static_assert(N.solvable && N.sourceCount == 8);
    uint8_t* data[8];
    uint8_t* parity[2];
    for (uint32_t i = 0; i < 8; ++i) data[i] = dataPtrs[i];
    for (uint32_t j = 0; j < 2; ++j) parity[j] = parityPtrs[j];
    for (std::size_t off = 0; off + simd::kUnitBytes <= chunkBytes; off += simd::kUnitBytes) {
        unrolled(std::make_index_sequence<N.sourceCount>{}, [&](auto s) {
            simd::prefetchL1Stream(blockAt<8>(N.sources[s], data, parity) + off + kPrefetchAhead);
        });
        UnitStaging staging;
        stageUnit<N>(data, parity, off, staging);
        unrolled(std::make_index_sequence<N.outputCount>{}, [&](auto o) {
            simd::storeUnit(blockAt<8>(N.outputs[o], data, parity) + off, staging.slot(N.outputs[o]));
        });
    }
}

template <uint32_t LostMask>
int stagedPairKernel(const DecodeContext*, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                     uint8_t* const* parity) {
    runStaged<kNetwork<kCode82, LostMask>>(chunkBytes, data, parity);
    return 0;
}

struct Pairs82 {
    template <std::size_t I>
    static constexpr DecodeKernel at() {
        constexpr uint32_t a = I / 10, b = I % 10;
        if constexpr (a == b)
            return nullptr;
        else if constexpr (a >= 8 && b >= 8)
            return encodeAsKernel<vectorEncode<kCode82>, 8>;
        else
            return stagedPairKernel<blockBit(a) | blockBit(b)>;
    }
};

struct Codec82 {
    static constexpr const VectorCode& code = kCode82;
    static constexpr DecodeKernel xorRepair = xorRepairKernel<8, true>;
    static constexpr std::array<DecodeKernel, 1> parityRecompute = {patternKernel<kCode82, blockBit(9), false>};
    static constexpr auto pairKernelTable = kernelTable<Pairs82>(std::make_index_sequence<100>{});
};

}  // namespace

constinit const CodecOps qecVector82Codec = {vectorEncode<kCode82>, vectorPrepareDecode<Codec82>, nullptr, nullptr,
                                             "qec_vector_8_2"};

}  // namespace zorv

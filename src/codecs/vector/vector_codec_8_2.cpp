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

template <const Network& N, std::size_t... S>
inline void loadSlots(const SourcePtrs<N>& src, std::size_t offset, UnitStaging& staging, std::index_sequence<S...>) {
    ((staging.slot(kConst<N.sources[S]>) = simd::loadUnit(src[S] + offset)), ...);
}

template <const Network& N, std::size_t... I>
inline void inputsFromSlots(Vec* v, UnitStaging& staging, std::index_sequence<I...>) {
    ((v[I] = staging.slot(kConst<N.sources[I / 4]>).v[I % 4]), ...);
}

template <const Network& N, std::size_t... R>
inline void outputsToSlots(const Vec* v, UnitStaging& staging, std::index_sequence<R...>) {
    ((staging.slot(kConst<N.outputs[R / 4]>).v[R % 4] = v[kConst<N.rowVar[R]>]), ...);
}

template <const Network& N, std::size_t... O>
inline void storeSlots(const OutputPtrs<N>& dst, std::size_t offset, UnitStaging& staging, std::index_sequence<O...>) {
    (simd::storeUnit(dst[O] + offset, staging.slot(kConst<N.outputs[O]>)), ...);
}

// Loads unit offset of every source into its slot and computes the lost
// blocks' slots with the pattern's network.
template <const Network& N>
inline void stageUnit(const SourcePtrs<N>& src, std::size_t offset, UnitStaging& staging) {
    loadSlots<N>(src, offset, staging, std::make_index_sequence<N.sourceCount>{});
    Vec v[N.varCount()];
    inputsFromSlots<N>(v, staging, std::make_index_sequence<N.inputCount()>{});
    runOps<N>(v, std::make_index_sequence<N.opCount>{});
    outputsToSlots<N>(v, staging, std::make_index_sequence<4 * N.outputCount>{});
}

// The block pointers are taken once per call: stores into the lost blocks
// could otherwise alias the caller's arrays and force a reload every unit.
template <const Network& N>
void runStaged(uint32_t chunkBytes, uint8_t* const* data, uint8_t* const* parity) {
    static_assert(N.solvable && N.sourceCount == 8);
    const SourcePtrs<N> src = sourcesOf<8, N>(data, parity, std::make_index_sequence<N.sourceCount>{});
    const OutputPtrs<N> dst = outputsOf<8, N>(data, parity, std::make_index_sequence<N.outputCount>{});
    for (std::size_t off = 0; off + simd::kUnitBytes <= chunkBytes; off += simd::kUnitBytes) {
        prefetchAhead(src, off, std::make_index_sequence<N.sourceCount>{});
        UnitStaging staging;
        stageUnit<N>(src, off, staging);
        storeSlots<N>(dst, off, staging, std::make_index_sequence<N.outputCount>{});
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
            return encodeAsKernel<vectorEncode<kCode82>>;
        else
            return stagedPairKernel<blockBit(a) | blockBit(b)>;
    }
};

struct Codec82 {
    static constexpr const VectorCode& code = kCode82;
    static constexpr DecodeKernel xorRepair = xorRepairKernel<8, Prefetch::stream>;
    static constexpr std::array<DecodeKernel, 1> parityRecompute = {patternKernel<kCode82, blockBit(9), false>};
    static constexpr auto pairKernelTable = kernelTable<Pairs82>(std::make_index_sequence<100>{});
};

}  // namespace

constinit const CodecOps qecVector82Codec = {vectorEncode<kCode82>, vectorPrepareDecode<Codec82>, nullptr, nullptr,
                                             "qec_vector_8_2"};

}  // namespace zorv

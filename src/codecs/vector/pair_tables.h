// Entries of the pair tables of the codecs with two parities.
#pragma once

#include "codecs/vector/vector_kernels.h"

namespace zorv::ZORV_TARGET_NS::vector {

// Entry a*n + b: the kernel for the loss of blocks a and b, in either order;
// null on the diagonal; the loss of P0 and P1 runs the encode.
template <const VectorCode& C>
struct TwoParityPairs {
    template <std::size_t I>
    static constexpr DecodeKernel at() {
        constexpr uint32_t n = C.blocks();
        constexpr uint32_t a = I / n, b = I % n;
        if constexpr (a == b)
            return nullptr;
        else if constexpr (a >= C.k && b >= C.k)
            return encodeAsKernel<vectorEncode<C>>;
        else
            return patternKernel<C, blockBit(a) | blockBit(b)>;
    }
};

template <const VectorCode& C>
constexpr auto twoParityPairTable() {
    return kernelTable<TwoParityPairs<C>>(std::make_index_sequence<C.blocks() * C.blocks()>{});
}

}  // namespace zorv::ZORV_TARGET_NS::vector

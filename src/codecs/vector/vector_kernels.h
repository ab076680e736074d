// The routines of the vector codecs, instantiated per code and loss pattern
// from the compile-time networks: one straight-line XOR body per unit, no
// test on the pattern inside the loop.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "simd/prefetch.h"
#include "codecs/common/xor_kernels.h"
#include "codecs/vector/vector_network.h"
#include "interface/codec.h"
#include "simd/lanes.h"

namespace zorv::vector {

using simd::Unit;
using simd::Vec;

template <const VectorCode& C, uint32_t LostMask>
inline constexpr Network kNetwork = networkOf(C, LostMask);

// Forces a table read to a compile-time constant, so that every index into
// the unit's values is fixed when the kernel is compiled.
template <auto V>
inline constexpr auto kConst = V;

template <const Network& N>
using SourcePtrs = std::array<const uint8_t*, N.sourceCount>;
template <const Network& N>
using OutputPtrs = std::array<uint8_t*, N.outputCount>;

template <uint32_t K, const Network& N, std::size_t... S>
inline SourcePtrs<N> sourcesOf(uint8_t* const* data, uint8_t* const* parity, std::index_sequence<S...>) {
    return {blockAt<K>(kConst<N.sources[S]>, data, parity)...};
}

template <uint32_t K, const Network& N, std::size_t... O>
inline OutputPtrs<N> outputsOf(uint8_t* const* data, uint8_t* const* parity, std::index_sequence<O...>) {
    return {blockAt<K>(kConst<N.outputs[O]>, data, parity)...};
}

template <std::size_t Count, std::size_t... S>
inline void prefetchAhead(const std::array<const uint8_t*, Count>& src, std::size_t offset, std::index_sequence<S...>) {
    (prefetchSource<Prefetch::stream>(src[S], offset), ...);
}

// Input I of the network is sub-vector I % 4 of source I / 4.
template <const Network& N, std::size_t... I>
inline void loadInputs(Vec* v, const SourcePtrs<N>& src, std::size_t offset, std::index_sequence<I...>) {
    ((v[I] = simd::load(src[I / 4] + offset + 16 * (I % 4))), ...);
}

// The straight-line XOR program: each op defines the next value.
template <const Network& N, std::size_t... T>
inline void runOps(Vec* v, std::index_sequence<T...>) {
    ((v[N.inputCount() + T] = v[kConst<N.ops[T].a>] ^ v[kConst<N.ops[T].b>]), ...);
}

template <const Network& N, std::size_t... R>
inline void storeOutputs(const OutputPtrs<N>& dst, const Vec* v, std::size_t offset, std::index_sequence<R...>) {
    (simd::store(dst[R / 4] + offset + 16 * (R % 4), v[kConst<N.rowVar[R]>]), ...);
}

// Every unit of bytes: prefetch the sources, run the network, store the
// outputs. Prefetch hints never fault, also past the end of a block.
template <const VectorCode& C, const Network& N, bool kPrefetch>
void runNetwork(uint32_t bytes, uint8_t* const* data, uint8_t* const* parity) {
    static_assert(N.solvable, "every loss pattern of an MDS code has a network");
    const SourcePtrs<N> src = sourcesOf<C.k, N>(data, parity, std::make_index_sequence<N.sourceCount>{});
    const OutputPtrs<N> dst = outputsOf<C.k, N>(data, parity, std::make_index_sequence<N.outputCount>{});
    for (std::size_t off = 0; off + simd::kUnitBytes <= bytes; off += simd::kUnitBytes) {
        if constexpr (kPrefetch) prefetchAhead(src, off, std::make_index_sequence<N.sourceCount>{});
        Vec v[N.varCount()];
        loadInputs<N>(v, src, off, std::make_index_sequence<N.inputCount()>{});
        runOps<N>(v, std::make_index_sequence<N.opCount>{});
        storeOutputs<N>(dst, v, off, std::make_index_sequence<4 * N.outputCount>{});
    }
}

template <const VectorCode& C>
int vectorEncode(uint32_t, uint32_t blockSize, uint8_t* const* data, uint8_t* const* parity) {
    runNetwork<C, kNetwork<C, allParities(C)>, true>(blockSize, data, parity);
    return 0;
}

// The kernel of one loss pattern (with or without prefetch of its sources).
template <const VectorCode& C, uint32_t LostMask, bool kPrefetch = true>
int patternKernel(const DecodeContext*, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                  uint8_t* const* parity) {
    runNetwork<C, kNetwork<C, LostMask>, kPrefetch>(chunkBytes, data, parity);
    return 0;
}

// A constant table of kernels, entry I given by Entries::template at<I>().
template <class Entries, std::size_t... I>
constexpr std::array<DecodeKernel, sizeof...(I)> kernelTable(std::index_sequence<I...>) {
    return {Entries::template at<I>()...};
}

// The kernel the loss list names: single losses by kind, pairs and triples
// through the pattern tables, whose entries hold every order of the list.
// Anything the interface would have refused gives null.
template <class Codec>
DecodeKernel vectorPrepareDecode(DecodeContext* ctx, const void* param) {
    const auto* p = static_cast<const ZorvEcParam*>(param);
    constexpr uint32_t k = Codec::code.k;
    constexpr uint32_t n = Codec::code.blocks();
    if (p->lossNum == 0 || p->lossNum > Codec::code.m) return nullptr;
    for (uint32_t i = 0; i < p->lossNum; ++i) {
        if (p->lossIndex[i] >= n) return nullptr;
        ctx->lossList[i] = p->lossIndex[i];
    }
    const uint32_t* l = ctx->lossList;
    switch (p->lossNum) {
        case 1: return l[0] <= k ? Codec::xorRepair : Codec::parityRecompute[l[0] - k - 1];
        case 2: return Codec::pairKernelTable[l[0] * n + l[1]];
        default:
            if constexpr (Codec::code.m >= 3) return Codec::tripleKernelTable[(l[0] * n + l[1]) * n + l[2]];
            return nullptr;
    }
}

}  // namespace zorv::vector

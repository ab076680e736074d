// The routines of the vector codecs, instantiated per code and loss pattern
// from the compile-time networks: one straight-line XOR body per unit, no
// test on the pattern inside the loop.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "codecs/vector/vector_network.h"
#include "interface/codec.h"
#include "simd/unit.h"

namespace zorv::vector {

using simd::Unit;
using simd::Vec;

inline constexpr uint32_t kPrefetchAhead = 1024;

template <const VectorCode& C, uint32_t LostMask>
inline constexpr Network kNetwork = networkOf(C, LostMask);

template <std::size_t... I, class F>
inline void unrolled(std::index_sequence<I...>, F&& f) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}

template <uint32_t K>
inline uint8_t* blockAt(uint32_t b, uint8_t* const* data, uint8_t* const* parity) {
    return b < K ? data[b] : parity[b - K];
}

// Loads the sources' sub-vectors of one unit into v, runs the XOR program.
template <const Network& N>
inline void runProgram(Vec* v, const std::array<const uint8_t*, N.sourceCount>& src, std::size_t offset) {
    unrolled(std::make_index_sequence<N.inputCount()>{}, [&](auto i) {
        v[i] = simd::load(src[i / 4] + offset + 16 * (i % 4));
    });
    unrolled(std::make_index_sequence<N.opCount>{}, [&](auto t) {
        constexpr XorOp op = N.ops[t];
        v[N.inputCount() + t] = v[op.a] ^ v[op.b];
    });
}

template <const VectorCode& C, const Network& N>
inline std::array<const uint8_t*, N.sourceCount> sourcesOf(uint8_t* const* data, uint8_t* const* parity) {
    std::array<const uint8_t*, N.sourceCount> src{};
    unrolled(std::make_index_sequence<N.sourceCount>{},
             [&](auto s) { src[s] = blockAt<C.k>(N.sources[s], data, parity); });
    return src;
}

// Every unit of bytes: prefetch the sources, run the network, store the
// outputs. Prefetch hints never fault, also past the end of a block.
template <const VectorCode& C, const Network& N, bool kPrefetch>
void runNetwork(uint32_t bytes, uint8_t* const* data, uint8_t* const* parity) {
    static_assert(N.solvable, "every loss pattern of an MDS code has a network");
    const auto src = sourcesOf<C, N>(data, parity);
    std::array<uint8_t*, N.outputCount> dst{};
    unrolled(std::make_index_sequence<N.outputCount>{},
             [&](auto o) { dst[o] = blockAt<C.k>(N.outputs[o], data, parity); });

    for (std::size_t off = 0; off + simd::kUnitBytes <= bytes; off += simd::kUnitBytes) {
        if constexpr (kPrefetch)
            unrolled(std::make_index_sequence<N.sourceCount>{},
                     [&](auto s) { simd::prefetchL1Stream(src[s] + off + kPrefetchAhead); });
        Vec v[N.varCount()];
        runProgram<N>(v, src, off);
        unrolled(std::make_index_sequence<4 * N.outputCount>{},
                 [&](auto r) { simd::store(dst[r / 4] + off + 16 * (r % 4), v[N.rowVar[r]]); });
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

// The loss of both P0 and P1 is the code's encode.
template <int (*Encode)(uint32_t, uint32_t, uint8_t* const*, uint8_t* const*), uint32_t K>
int encodeAsKernel(const DecodeContext*, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                   uint8_t* const* parity) {
    return Encode(K, chunkBytes, data, parity);
}

template <uint32_t K, bool kPrefetch>
void xorSources(const std::array<const uint8_t*, K>& src, uint8_t* out, uint32_t bytes) {
    for (std::size_t off = 0; off + simd::kUnitBytes <= bytes; off += simd::kUnitBytes) {
        Unit acc = simd::zeroUnit();
        unrolled(std::make_index_sequence<K>{}, [&](auto s) {
            if constexpr (kPrefetch) simd::prefetchL1Stream(src[s] + off + kPrefetchAhead);
            if constexpr (s == 0)
                acc = simd::loadUnit(src[s] + off);
            else
                acc ^= simd::loadUnit(src[s] + off);
        });
        simd::storeUnit(out + off, acc);
    }
}

// One lost block among the data and P0 is the XOR of the other k of them:
// the lost block's place in the source list goes to P0.
template <uint32_t K, bool kPrefetchShortChunks>
int xorRepairKernel(const DecodeContext* ctx, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                    uint8_t* const* parity) {
    std::array<const uint8_t*, K> src{};
    for (uint32_t i = 0; i < K; ++i) src[i] = data[i];
    const uint32_t lost = ctx->lossList[0];
    uint8_t* out = parity[0];
    if (lost != K) {
        out = data[lost];
        src[lost] = parity[0];
    }
    if (kPrefetchShortChunks || chunkBytes >= kPrefetchAhead)
        xorSources<K, true>(src, out, chunkBytes);
    else
        xorSources<K, false>(src, out, chunkBytes);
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

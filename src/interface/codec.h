// The contract between the interface and every codec: the codec record, the
// decode kernel it hands back, and the per-call decode context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv.h"

namespace zorv {

inline constexpr uint32_t kMaxDataBlocks = 28;
inline constexpr uint32_t kMaxParityBlocks = 4;
inline constexpr uint32_t kMaxBlocks = kMaxDataBlocks + kMaxParityBlocks;

// The zero area: kZeroAreaBytes zero bytes, allocated at load and never
// written until unload. A kernel reads it in place of a lost block so that the
// block contributes nothing to a sum. It covers 256 packets of up to 4,160
// bytes; the decode driver never hands a kernel a longer chunk, so a kernel
// may read this many bytes from it. Null outside load and unload.
inline constexpr std::size_t kZeroAreaBytes = 1064960;
static_assert(kZeroAreaBytes % 64 == 0, "the zero area holds whole units");
const uint8_t* zeroArea();

// Work area of one decode call, on the caller's stack. Every codec of this
// library keeps the loss indices from byte 8 on; the rest is the codec's own.
struct DecodeContext {
    uint32_t reserved[2];
    uint32_t lossList[6];
    alignas(8) uint8_t codecData[1744 - 32];
};
static_assert(sizeof(DecodeContext) == 1744);
static_assert(offsetof(DecodeContext, lossList) == 8);
static_assert(alignof(DecodeContext) == 8);

// A codec's own view of codecData; a layout that does not fit fails to build.
template <class T>
T& codecDataAs(DecodeContext* ctx) {
    static_assert(sizeof(T) <= sizeof(DecodeContext::codecData), "decode context overflow");
    static_assert(alignof(T) <= 8);
    return *reinterpret_cast<T*>(ctx->codecData);
}
template <class T>
const T& codecDataAs(const DecodeContext* ctx) {
    static_assert(sizeof(T) <= sizeof(DecodeContext::codecData), "decode context overflow");
    static_assert(alignof(T) <= 8);
    return *reinterpret_cast<const T*>(ctx->codecData);
}

// Rebuilds the lost blocks over the first chunkBytes bytes of every block.
using DecodeKernel = int (*)(const DecodeContext* ctx, uint32_t dataNum, uint32_t chunkBytes,
                             uint8_t* const* dataPtrs, uint8_t* const* parityPtrs);

using EncodeFn = int (*)(uint32_t dataNum, uint32_t blockSize, uint8_t* const* dataPtrs, uint8_t* const* parityPtrs);
// Adds to every parity, over the first bytes bytes, what a change delta of
// data block dataIndex (its old content XOR its new) changes it by.
using UpdateFn = int (*)(uint32_t dataNum, uint32_t dataIndex, uint32_t bytes, const uint8_t* delta,
                         uint8_t* const* parityPtrs);
// The record is a ZorvEcParam for every codec but the LRC, which reads a ZorvLrcParam.
using PrepareDecodeFn = DecodeKernel (*)(DecodeContext* ctx, const void* param);

struct CodecOps {
    EncodeFn encode;
    PrepareDecodeFn prepareDecode;
    UpdateFn update;
    int (*init)();
    void (*fini)();
    const char* name;
};

// Runs kernel over the stripe in chunks of at most 256 packets, and never more
// than the zero area covers, on a local copy of the block pointers.
void decodeInChunks(DecodeKernel kernel, const DecodeContext* ctx, uint32_t dataNum, uint32_t parityNum,
                    uint32_t packetSize, uint32_t blockSize, uint8_t* const* dataPtrs,
                    uint8_t* const* parityPtrs);

// Runs update over the stripe in chunks of the decode's size, on a local copy
// of the parity pointers.
void updateInChunks(UpdateFn update, uint32_t dataNum, uint32_t dataIndex, uint32_t parityNum, uint32_t packetSize,
                    uint32_t blockSize, const uint8_t* delta, uint8_t* const* parityPtrs);

}  // namespace zorv

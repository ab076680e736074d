#include "interface/chunk_driver.h"

namespace zorv {

namespace {

uint64_t chunkBytesFor(uint32_t packetSize) {
    uint64_t limit = uint64_t{256} * packetSize;
    if (limit > kZeroAreaBytes) limit = kZeroAreaBytes;
    return limit;
}

}  // namespace

void decodeInChunks(DecodeKernel kernel, const DecodeContext* ctx, uint32_t dataNum, uint32_t parityNum,
                    uint32_t packetSize, uint32_t blockSize, uint8_t* const* dataPtrs,
                    uint8_t* const* parityPtrs) {
    const uint64_t chunkLimit = chunkBytesFor(packetSize);
    if (blockSize <= chunkLimit) {
        kernel(ctx, dataNum, blockSize, dataPtrs, parityPtrs);
        return;
    }
    uint8_t* blocks[kMaxBlocks];
    const uint32_t count = dataNum + parityNum;
    for (uint32_t i = 0; i < dataNum; ++i) blocks[i] = dataPtrs[i];
    for (uint32_t i = 0; i < parityNum; ++i) blocks[dataNum + i] = parityPtrs[i];
    for (uint64_t done = 0; done < blockSize;) {
        const uint64_t left = blockSize - done;
        const uint32_t chunk = static_cast<uint32_t>(left < chunkLimit ? left : chunkLimit);
        kernel(ctx, dataNum, chunk, blocks, blocks + dataNum);
        for (uint32_t i = 0; i < count; ++i) blocks[i] += chunk;
        done += chunk;
    }
}

void updateInChunks(UpdateFn update, uint32_t dataNum, uint32_t dataIndex, uint32_t parityNum, uint32_t packetSize,
                    uint32_t blockSize, const uint8_t* delta, uint8_t* const* parityPtrs) {
    const uint64_t chunkLimit = chunkBytesFor(packetSize);
    if (blockSize <= chunkLimit) {
        update(dataNum, dataIndex, blockSize, delta, parityPtrs);
        return;
    }
    uint8_t* parity[kMaxParityBlocks];
    for (uint32_t r = 0; r < parityNum; ++r) parity[r] = parityPtrs[r];
    for (uint64_t done = 0; done < blockSize;) {
        const uint64_t left = blockSize - done;
        const uint32_t chunk = static_cast<uint32_t>(left < chunkLimit ? left : chunkLimit);
        update(dataNum, dataIndex, chunk, delta + done, parity);
        for (uint32_t r = 0; r < parityNum; ++r) parity[r] += chunk;
        done += chunk;
    }
}

}  // namespace zorv

#include "interface/chunk_driver.h"

namespace zorv {

namespace {

uint64_t chunkBytesFor(uint32_t packetSize) {
    uint64_t limit = uint64_t{256} * packetSize;
    if (limit > kZeroAreaBytes) limit = kZeroAreaBytes;
    return limit;
}

// The bytes of all blocks one chunk of a checksummed call keeps in play: the
// chunk is read (or written) by the code, then read again by the checksums,
// and the second read finds it in the second- or third-level cache however
// large the blocks are. (Smaller chunks, meant for the first level, measured
// slower on x86-64: the calls multiply, and blocks that lie a multiple of
// 4 KiB apart compete for the same sets of an 8-way first-level cache, so
// that more than eight of them cannot stay there between the two reads.)
constexpr uint64_t kFusedChunkBudget = 1024 * 1024;
constexpr uint64_t kFusedChunkStep = 512;

uint64_t fusedChunkBytes(uint32_t blocks, uint64_t limit) {
    uint64_t chunk = kFusedChunkBudget / blocks / kFusedChunkStep * kFusedChunkStep;
    if (chunk < kFusedChunkStep) chunk = kFusedChunkStep;
    return chunk < limit ? chunk : limit;
}

}  // namespace

void UnitChecksums::add(uint32_t slot, const uint8_t* p, uint64_t offset, uint64_t bytes) const {
    // A unit's slot holds its running register until its last byte is in.
    uint32_t* const block = out_ + static_cast<uint64_t>(slot) * unitsPerBlock_;
    while (bytes != 0) {
        const uint64_t within = offset % unitBytes_;
        const uint64_t piece = bytes < unitBytes_ - within ? bytes : unitBytes_ - within;
        uint32_t& reg = block[offset / unitBytes_];
        reg = crc_(within == 0 ? seed_ : reg, p, piece);
        p += piece;
        offset += piece;
        bytes -= piece;
    }
}

int32_t encodeWithChecksums(EncodeFn encode, const UnitChecksums& sums, uint32_t dataNum, uint32_t parityNum,
                            uint32_t blockSize, uint8_t* const* dataPtrs, uint8_t* const* parityPtrs) {
    const uint32_t count = dataNum + parityNum;
    const uint64_t chunkLimit = fusedChunkBytes(count, blockSize);
    uint8_t* blocks[kMaxBlocks];
    for (uint32_t i = 0; i < dataNum; ++i) blocks[i] = dataPtrs[i];
    for (uint32_t i = 0; i < parityNum; ++i) blocks[dataNum + i] = parityPtrs[i];
    for (uint64_t done = 0; done < blockSize;) {
        const uint64_t left = blockSize - done;
        const uint32_t chunk = static_cast<uint32_t>(left < chunkLimit ? left : chunkLimit);
        if (int32_t rc = encode(dataNum, chunk, blocks, blocks + dataNum); rc != 0) return rc;
        for (uint32_t i = 0; i < count; ++i) {
            sums.add(i, blocks[i], done, chunk);
            blocks[i] += chunk;
        }
        done += chunk;
    }
    return 0;
}

void decodeWithChecksums(DecodeKernel kernel, const DecodeContext* ctx, const UnitChecksums& sums,
                         uint32_t dataNum, uint32_t parityNum, uint32_t packetSize, uint32_t blockSize,
                         const uint32_t* lossIndex, uint32_t lossNum, uint8_t* const* dataPtrs,
                         uint8_t* const* parityPtrs) {
    const uint32_t count = dataNum + parityNum;
    const uint64_t chunkLimit = fusedChunkBytes(count, chunkBytesFor(packetSize));
    uint8_t* blocks[kMaxBlocks];
    for (uint32_t i = 0; i < dataNum; ++i) blocks[i] = dataPtrs[i];
    for (uint32_t i = 0; i < parityNum; ++i) blocks[dataNum + i] = parityPtrs[i];
    for (uint64_t done = 0; done < blockSize;) {
        const uint64_t left = blockSize - done;
        const uint32_t chunk = static_cast<uint32_t>(left < chunkLimit ? left : chunkLimit);
        kernel(ctx, dataNum, chunk, blocks, blocks + dataNum);
        for (uint32_t i = 0; i < lossNum; ++i) sums.add(i, blocks[lossIndex[i]], done, chunk);
        for (uint32_t i = 0; i < count; ++i) blocks[i] += chunk;
        done += chunk;
    }
}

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

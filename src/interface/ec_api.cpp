#include <cstring>

#include "interface/codec.h"
#include "interface/ec_checks.h"
#include "interface/param_layout.h"
#include "interface/registry.h"

namespace zorv {

bool sizesValid(uint32_t packetSize, uint32_t blockSize) {
    if (packetSize == 0 || packetSize % 64 != 0) return false;
    return blockSize != 0 && blockSize % packetSize == 0;
}

int32_t checkEcParam(const ZorvEcParam* p) {
    if (p->dataNum > kMaxDataBlocks || p->parityNum > kMaxParityBlocks) return kInvalidParam;
    if (!sizesValid(p->packetSize, p->blockSize)) return kInvalidParam;
    switch (p->codeType) {
        case 0: return kOk;
        case 1: return p->packetSize % 4096 == 0 ? kOk : kInvalidParam;
        case 2: return p->dataNum == 6 && p->parityNum == 3 ? kOk : kInvalidParam;
        default: return kInvalidParam;
    }
}

bool lossListValid(const uint32_t* lossIndex, uint32_t lossNum, uint32_t maxLoss, uint32_t blockCount) {
    if (lossNum == 0 || lossNum > maxLoss) return false;
    uint64_t seen = 0;
    for (uint32_t i = 0; i < lossNum; ++i) {
        const uint32_t index = lossIndex[i];
        if (index >= blockCount || index >= 64) return false;
        if (seen & (uint64_t{1} << index)) return false;
        seen |= uint64_t{1} << index;
    }
    return true;
}

int32_t checkEcLossList(const ZorvEcParam* p) {
    return lossListValid(p->lossIndex, p->lossNum, p->parityNum, p->dataNum + p->parityNum) ? kOk
                                                                                             : kInvalidLossList;
}

int32_t checkBlockPointers(uint8_t* const* dataPtrs, uint32_t dataNum, uint8_t* const* parityPtrs,
                           uint32_t parityNum) {
    bool nullFound = false;
    for (uint32_t i = 0; i < dataNum; ++i) nullFound |= dataPtrs[i] == nullptr;
    for (uint32_t i = 0; i < parityNum; ++i) nullFound |= parityPtrs[i] == nullptr;
    return nullFound ? kNullBlock : kOk;
}

int32_t checkEcCall(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param,
                    bool checkLossList) {
    if (dataPtrs == nullptr || parityPtrs == nullptr || param == nullptr) return kNullArgument;
    if (checkEcParam(param) != kOk) return kInvalidParam;
    if (checkLossList && checkEcLossList(param) != kOk) return kInvalidLossList;
    return checkBlockPointers(dataPtrs, param->dataNum, parityPtrs, param->parityNum);
}

namespace {

// 256 packets per chunk, but never more than the zero area that decode
// kernels read in place of lost blocks: both are whole 64-byte units, and
// units are independent codewords, so any split computes the same bytes.
uint64_t chunkBytesFor(uint32_t packetSize) {
    uint64_t limit = uint64_t{256} * packetSize;
    if (limit > kZeroAreaBytes) limit = kZeroAreaBytes;
    return limit;
}

}  // namespace

void decodeInChunks(DecodeKernel kernel, const DecodeContext* ctx, uint32_t dataNum, uint32_t parityNum,
                    uint32_t packetSize, uint32_t blockSize, uint8_t* const* dataPtrs,
                    uint8_t* const* parityPtrs) {
    uint8_t* blocks[kMaxBlocks];
    const uint32_t count = dataNum + parityNum;
    for (uint32_t i = 0; i < dataNum; ++i) blocks[i] = dataPtrs[i];
    for (uint32_t i = 0; i < parityNum; ++i) blocks[dataNum + i] = parityPtrs[i];

    const uint64_t chunkLimit = chunkBytesFor(packetSize);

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
    uint8_t* parity[kMaxParityBlocks];
    for (uint32_t r = 0; r < parityNum; ++r) parity[r] = parityPtrs[r];
    const uint64_t chunkLimit = chunkBytesFor(packetSize);
    for (uint64_t done = 0; done < blockSize;) {
        const uint64_t left = blockSize - done;
        const uint32_t chunk = static_cast<uint32_t>(left < chunkLimit ? left : chunkLimit);
        update(dataNum, dataIndex, chunk, delta + done, parity);
        for (uint32_t r = 0; r < parityNum; ++r) parity[r] += chunk;
        done += chunk;
    }
}

}  // namespace zorv

using namespace zorv;

extern "C" {

ZORV_API int32_t ZorvEcEncode(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param) {
    if (int32_t rc = checkEcCall(dataPtrs, parityPtrs, param, false); rc != kOk) return rc;
    const CodecOps* codec = findCodec(param->codeType, param->parityNum, param->dataNum);
    if (codec == nullptr) return kInvalidParam;
    return codec->encode(param->dataNum, param->blockSize, dataPtrs, parityPtrs);
}

ZORV_API int32_t ZorvEcDecode(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param) {
    const int32_t rc = checkEcCall(dataPtrs, parityPtrs, param, true);
    if (rc == kNullArgument) return rc;

    // A one-unit stripe with one parity and few data blocks takes the
    // unrolled single-loss kernels, without context or chunking.
    if (param->packetSize == 64 && param->blockSize == 64 && param->parityNum == 1 && param->dataNum <= 6) {
        if (rc != kOk) return rc;
        const CodecOps* codec = singleLossTable[param->dataNum];
        if (codec == nullptr) return kInvalidParam;
        const DecodeKernel kernel = codec->prepareDecode(nullptr, param);
        if (kernel == nullptr) return kInvalidParam;
        kernel(nullptr, param->dataNum, param->packetSize, dataPtrs, parityPtrs);
        return kOk;
    }

    if (rc != kOk) return rc;
    const CodecOps* codec = findCodec(param->codeType, param->parityNum, param->dataNum);
    if (codec == nullptr) return kInvalidParam;
    DecodeContext ctx;
    const DecodeKernel kernel = prepareDecodeFor(codec, &ctx, param);
    if (kernel == nullptr) return kInvalidParam;
    decodeInChunks(kernel, &ctx, param->dataNum, param->parityNum, param->packetSize, param->blockSize, dataPtrs,
                   parityPtrs);
    return kOk;
}

// The checks of encode, then the index, then the parity pointers; the data
// blocks are neither read nor needed.
ZORV_API int32_t ZorvEcUpdate(uint32_t dataIndex, const uint8_t* delta, uint8_t* const* parityPtrs,
                              const ZorvEcParam* param) {
    if (delta == nullptr || parityPtrs == nullptr || param == nullptr) return kNullArgument;
    if (checkEcParam(param) != kOk) return kInvalidParam;
    const CodecOps* codec = findCodec(param->codeType, param->parityNum, param->dataNum);
    if (codec == nullptr) return kInvalidParam;
    if (dataIndex >= param->dataNum) return kInvalidLossList;
    for (uint32_t r = 0; r < param->parityNum; ++r)
        if (parityPtrs[r] == nullptr) return kNullBlock;
    updateInChunks(codec->update, param->dataNum, dataIndex, param->parityNum, param->packetSize, param->blockSize,
                   delta, parityPtrs);
    return kOk;
}

}  // extern "C"

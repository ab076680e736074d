// The erasure-code exports: validate the call, find the codec of its
// geometry, run the chosen target's routine for it (a decode prepared once,
// then run chunk by chunk).
#include "gf/gf_tables.h"
#include "interface/chunk_driver.h"
#include "interface/ec_checks.h"
#include "interface/param_layout.h"
#include "interface/registry.h"
#include "interface/targets.h"

using namespace zorv;

namespace {

// The checks of an encode, then its codec: the codec, or null and why not.
struct EncodeCodec {
    int32_t rc;
    const CodecOps* codec;
};

inline EncodeCodec findEncodeCodec(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param) {
    if (int32_t rc = checkEcCall(dataPtrs, parityPtrs, param, false); rc != kOk) return {rc, nullptr};
    const CodecOps* codec = findCodec(param->codeType, param->parityNum, param->dataNum);
    return {codec == nullptr ? kInvalidParam : kOk, codec};
}

// Whether the target has the one-pass encode with checksums and takes it for
// this geometry and stripe size.
inline bool encodesWithChecksumsInOnePass(const TargetKernels& kernels, const ZorvEcParam& param) {
    const uint64_t stripeBytes = uint64_t{param.dataNum + param.parityNum} * param.blockSize;
    return kernels.encodeByMatrixWithCrc32c != nullptr && param.dataNum >= kernels.encodeWithCrc32cFromData &&
           param.parityNum >= kernels.encodeWithCrc32cFromParity &&
           stripeBytes > kernels.encodeWithCrc32cAboveStripeBytes;
}

// The checks of a decode, then its codec's preparation of ctx: the routine
// that rebuilds the lost blocks, or null and why not.
struct DecodeRoutine {
    int32_t rc;
    DecodeKernel kernel;
};

inline DecodeRoutine prepareDecodeCall(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param,
                                       DecodeContext* ctx) {
    if (int32_t rc = checkEcCall(dataPtrs, parityPtrs, param, true); rc != kOk) return {rc, nullptr};
    const CodecOps* codec = findDecoder(*param);
    if (codec == nullptr) return {kInvalidParam, nullptr};
    const DecodeKernel kernel = prepareDecodeFor(*codec, ctx, param);
    return {kernel == nullptr ? kInvalidParam : kOk, kernel};
}

}  // namespace

extern "C" {

ZORV_API int32_t ZorvEcEncode(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param) {
    const auto [rc, codec] = findEncodeCodec(dataPtrs, parityPtrs, param);
    if (rc != kOk) return rc;
    return kernelsOf(*codec).encode(param->dataNum, param->blockSize, dataPtrs, parityPtrs);
}

ZORV_API int32_t ZorvEcDecode(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param) {
    DecodeContext ctx;
    const auto [rc, kernel] = prepareDecodeCall(dataPtrs, parityPtrs, param, &ctx);
    if (rc != kOk) return rc;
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
    updateInChunks(kernelsOf(*codec).update, param->dataNum, dataIndex, param->parityNum, param->packetSize,
                   param->blockSize, delta, parityPtrs);
    return kOk;
}

// The checks of encode or decode (a null crcs is one of the null arguments),
// then the unit; the checksums are taken chunk by chunk as the code runs.
ZORV_API int32_t ZorvEcEncodeCrc32c(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param,
                                    uint32_t unitSize, uint32_t crcSeed, uint32_t* crcs) {
    if (crcs == nullptr) return kNullArgument;
    const auto [found, codec] = findEncodeCodec(dataPtrs, parityPtrs, param);
    if (found != kOk) return found;
    if (int32_t rc = checkChecksumUnit(unitSize, param->blockSize); rc != kOk) return rc;
    if (codec->encodes != Encodes::other && encodesWithChecksumsInOnePass(*activeKernels, *param)) {
        const uint8_t lowPoly = codec->encodes == Encodes::matrix139 ? kPoly139 : kPoly11D;
        encodeByMatrixWithChecksums(activeKernels->encodeByMatrixWithCrc32c, lowPoly, kernelsOf(*codec).encode,
                                    param->dataNum, param->parityNum, param->blockSize,
                                    unitSize, crcSeed, dataPtrs, parityPtrs, crcs);
        return kOk;
    }
    const UnitChecksums sums(activeKernels->crc32c, unitSize, crcSeed, crcs, param->blockSize / unitSize);
    return encodeWithChecksums(kernelsOf(*codec).encode, sums, param->dataNum, param->parityNum, param->blockSize,
                               dataPtrs, parityPtrs);
}

ZORV_API int32_t ZorvEcDecodeCrc32c(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param,
                                    uint32_t unitSize, uint32_t crcSeed, uint32_t* crcs) {
    if (crcs == nullptr) return kNullArgument;
    DecodeContext ctx;
    const auto [prepared, kernel] = prepareDecodeCall(dataPtrs, parityPtrs, param, &ctx);
    if (prepared != kOk) return prepared;
    if (int32_t rc = checkChecksumUnit(unitSize, param->blockSize); rc != kOk) return rc;
    const UnitChecksums sums(activeKernels->crc32c, unitSize, crcSeed, crcs, param->blockSize / unitSize);
    decodeWithChecksums(kernel, &ctx, sums, param->dataNum, param->parityNum, param->packetSize, param->blockSize,
                        param->lossIndex, param->lossNum, dataPtrs, parityPtrs);
    return kOk;
}

}  // extern "C"

#include "interface/param_layout.h"

#include "interface/registry.h"

namespace zorv {

ZorvLrcParam lrcParamOf(const ZorvEcParam& p) {
    ZorvLrcParam out{};
    out.dataNum = p.dataNum;
    out.localParityNum = p.parityNum > 0 ? 1 : 0;
    out.globalParityNum = p.parityNum - out.localParityNum;
    out.packetSize = p.packetSize;
    out.blockSize = p.blockSize;
    out.lossNum = p.lossNum;
    for (uint32_t i = 0; i < 6; ++i) out.lossIndex[i] = p.lossIndex[i];
    out.codeType = p.codeType;
    return out;
}

ZorvEcParam ecParamOf(const ZorvLrcParam& p) {
    ZorvEcParam out{};
    out.dataNum = p.dataNum;
    out.parityNum = p.globalParityNum + p.localParityNum;
    out.packetSize = p.packetSize;
    out.blockSize = p.blockSize;
    out.lossNum = p.lossNum;
    for (uint32_t i = 0; i < 6; ++i) out.lossIndex[i] = p.lossIndex[i];
    out.codeType = p.codeType;
    return out;
}

DecodeKernel prepareDecodeFor(const CodecOps* codec, DecodeContext* ctx, const ZorvEcParam* param) {
    if (!readsLrcParam(codec)) return codec->prepareDecode(ctx, param);
    const ZorvLrcParam converted = lrcParamOf(*param);
    return codec->prepareDecode(ctx, &converted);
}

DecodeKernel prepareDecodeFor(const CodecOps* codec, DecodeContext* ctx, const ZorvLrcParam* param) {
    if (readsLrcParam(codec)) return codec->prepareDecode(ctx, param);
    const ZorvEcParam converted = ecParamOf(*param);
    return codec->prepareDecode(ctx, &converted);
}

}  // namespace zorv

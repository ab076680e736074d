// Every codec's prepareDecode reads the parameter record of its own layout
// (readsLrcParam in interface/registry.h says which). Either public call may
// reach either kind of codec in codecTable, so the record is converted to the
// layout the codec it found reads.
#pragma once

#include "interface/codec.h"
#include "zorv.h"

namespace zorv {

// The LRC's parities are one local parity and the rest global.
ZorvLrcParam lrcParamOf(const ZorvEcParam& param);
// For a validated record, whose two parity counts add up to at most 4.
ZorvEcParam ecParamOf(const ZorvLrcParam& param);

DecodeKernel prepareDecodeFor(const CodecOps* codec, DecodeContext* ctx, const ZorvEcParam* param);
DecodeKernel prepareDecodeFor(const CodecOps* codec, DecodeContext* ctx, const ZorvLrcParam* param);

}  // namespace zorv

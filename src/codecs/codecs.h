// Every codec record of the library; the registry places them.
#pragma once

#include <array>

#include "codecs/rs/rs_codecs.h"
#include "codecs/lrc/lrc_codec.h"
#include "codecs/vector/vector_codecs.h"
#include "codecs/rs_fixed/rs_fixed.h"
#include "codecs/vector_fixed/vector_fixed.h"
#include "interface/codec.h"

namespace zorv {

// Single parity: the XOR of the data ("qrs_1").
extern const CodecOps qrs1Codec;
// One-unit single-loss decoders "qrs_2_1" ... "qrs_6_1", for 2..6 data blocks.
extern const std::array<CodecOps, 5> singleLossCodecs;

}  // namespace zorv

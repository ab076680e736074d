// The generic Reed-Solomon records: the short code for small data counts and
// the extended code for larger ones, with two, three or four parities.
#pragma once

#include "interface/codec.h"

namespace zorv {

extern const CodecOps qrsShort2Codec;  // "qrs_short_2"
extern const CodecOps qrsShort3Codec;  // "qrs_short_3"
extern const CodecOps qrsShort4Codec;  // "qrs_short_4"
extern const CodecOps qrs2Codec;       // "qrs_2"
extern const CodecOps qrs3Codec;       // "qrs_3"
extern const CodecOps qrs4Codec;       // "qrs_4"

}  // namespace zorv

// Reed-Solomon codecs for four fixed geometries, decoded through load-time
// tables of the inverse of every loss pattern: "qrs_4_2", "qrs_8_2",
// "qrs_8_3" and "qrs_25_4".
#pragma once

#include "interface/codec.h"

namespace zorv {

extern const CodecOps qrs4_2Codec;
extern const CodecOps qrs8_2Codec;
extern const CodecOps qrs8_3Codec;
extern const CodecOps qrs25_4Codec;

}  // namespace zorv

// GF(2^8) codecs with three parities whose coefficients are grouped by fours,
// decoded through load-time inverse tables: "qec_vector_8_3",
// "qec_vecotr_12_3" and "qec_vecotr_20_3".
#pragma once

#include "interface/codec.h"

namespace zorv {

extern const CodecOps qecVector8_3Codec;
extern const CodecOps qecVector12_3Codec;
extern const CodecOps qecVector20_3Codec;

}  // namespace zorv

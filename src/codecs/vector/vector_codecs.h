// The XOR-only vector codecs over GF(4) coefficient matrices.
#pragma once

#include "interface/codec.h"

namespace zorv {

// "qec_vecotr_2_2": 2 data, 2 parity blocks.
extern const CodecOps qecVector22Codec;
// "qec_vecotr_6_2": 6 data, 2 parity blocks.
extern const CodecOps qecVector62Codec;
// "qec_vector_6_3": 6 data, 3 parity blocks; the only codec of code type 2.
extern const CodecOps qecVector63Codec;
// "qec_vector_8_2": 8 data, 2 parity blocks; code type 1 only.
extern const CodecOps qecVector82Codec;

}  // namespace zorv

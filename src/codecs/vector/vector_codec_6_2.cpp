// "qec_vecotr_6_2": P0 the XOR of the six data blocks, P1 = sum of C(1,i) Di.
#include "codecs/vector/vector_codec_6_2.h"
#include "codecs/vector/vector_codecs.h"

namespace zorv {

constinit const CodecOps qecVector62Codec = {vector::vectorEncode<vector::kCode62>,
                                             vector::vectorPrepareDecode<vector::Codec62>, nullptr, nullptr,
                                             // "vecotr": the label as callers and stored records spell it.
                                             "qec_vecotr_6_2"};

}  // namespace zorv

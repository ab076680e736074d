// The one-pass encode with checksums written out per data count, for
// one parity, the XOR of the data.
#include "codecs/rs/matrix_crc32c_folded.h"

namespace zorv::ZORV_TARGET_NS::rs {

template <>
constinit const FoldedUnitsTable<0, 0> FoldedUnits<0, 0>::byDataCount = foldedUnitsOf<0, 0>();

}  // namespace zorv::ZORV_TARGET_NS::rs

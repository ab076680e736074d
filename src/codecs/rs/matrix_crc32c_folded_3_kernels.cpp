// The one-pass encode with checksums written out per data count, for
// 3 parities: the first the XOR of the data, or of the data and the other 2.
#include "codecs/rs/matrix_crc32c_folded.h"

namespace zorv::ZORV_TARGET_NS::rs {

template <>
constinit const FoldedUnitsTable<2, 0> FoldedUnits<2, 0>::byDataCount = foldedUnitsOf<2, 0>();
template <>
constinit const FoldedUnitsTable<2, 2> FoldedUnits<2, 2>::byDataCount = foldedUnitsOf<2, 2>();

}  // namespace zorv::ZORV_TARGET_NS::rs

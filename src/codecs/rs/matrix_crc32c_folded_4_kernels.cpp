// The one-pass encode with checksums written out per data count, for
// 4 parities: the first the XOR of the data, or of the data and the other 3.
#include "codecs/rs/matrix_crc32c_folded.h"

namespace zorv::ZORV_TARGET_NS::rs {

template <>
constinit const FoldedUnitsTable<3, 0> FoldedUnits<3, 0>::byDataCount = foldedUnitsOf<3, 0>();
template <>
constinit const FoldedUnitsTable<3, 3> FoldedUnits<3, 3>::byDataCount = foldedUnitsOf<3, 3>();

}  // namespace zorv::ZORV_TARGET_NS::rs

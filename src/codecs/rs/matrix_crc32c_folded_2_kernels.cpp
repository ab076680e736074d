// The one-pass encode with checksums written out per data count, for
// 2 parities: the first the XOR of the data, or of the data and the other 1.
#include "codecs/rs/matrix_crc32c_folded.h"

namespace zorv::ZORV_TARGET_NS::rs {

template <>
constinit const FoldedUnitsTable<1, 0> FoldedUnits<1, 0>::byDataCount = foldedUnitsOf<1, 0>();
template <>
constinit const FoldedUnitsTable<1, 1> FoldedUnits<1, 1>::byDataCount = foldedUnitsOf<1, 1>();

}  // namespace zorv::ZORV_TARGET_NS::rs

// The parity update of the table-driven codes (the fixed-geometry
// Reed-Solomon and the grouped codes). Its kernels are compiled apart from
// the codes' encoders and decoders, whose code they would otherwise share a
// file and its inlining choices with: each family instantiates them in its
// own *_update_kernels.cpp from table_update_definition.h.
#pragma once

#include <cstdint>

#include "simd/target.h"

namespace zorv::ZORV_TARGET_NS::table_scheme {

// Scheme is the code as the inverse tables read it: kData, kParity,
// kLowPoly and checkMatrix.
template <class Scheme>
int tableUpdate(uint32_t k, uint32_t dataIndex, uint32_t bytes, const uint8_t* delta, uint8_t* const* parity);

}  // namespace zorv::ZORV_TARGET_NS::table_scheme

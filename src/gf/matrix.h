// Small-matrix helpers: the inverses the codecs build their decode tables
// with at load, the bit-matrix expansion of the self-test and the loss-index
// sort. (The in-place block combinations are in gf/matrix_apply.h.) Matrices are
// square, row-major, one byte per element.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

// [a b; c d]^-1 = [d b; c a] / det under 0x11D; a singular input gives zeros.
void invert2x2Gf11D(uint8_t* out, const uint8_t* in);
// Adjugate over determinant under 0x11D; a singular input gives zeros.
void invert3x3Gf11D(uint8_t* out, const uint8_t* in);

// [a b; c d]^-1 = [d b; c a] / det under 0x139; false (output unset) when
// the matrix is singular.
bool invert2x2Gf139(uint8_t* out, const uint8_t* in);

// Largest n the n x n inverse works on; its working copy lives on the stack,
// so the inverse cannot fail for lack of memory.
inline constexpr int kMaxInverseOrder = 8;
// Gauss-Jordan under 0x139, pivots inverted through kInverses139. A column
// without a pivot is skipped (the output is then no inverse); n outside
// 1..kMaxInverseOrder leaves the output untouched.
void invertNxNGf139(uint8_t* out, const uint8_t* in, int n);

// Element e as its w x w bit matrix: column i holds the bits of e * 2^i
// (bit j in row j), so the matrix times the bits of x gives the bits of e * x.
void expandElementBits(uint8_t* const* rows, int w, uint8_t e);
// rows x cols elements, each expanded into its w x w block of the output.
void expandBitMatrix(uint8_t* out, int rows, int cols, int w, const uint8_t* elements);

// Ascending bubble sort of count >= 1 values.
void sortAscendingU32(uint32_t* values, uint32_t count);

}  // namespace zorv

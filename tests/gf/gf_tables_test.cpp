/*
 * Checks the multiplication, inverse, division and nibble tables of two byte fields, first on
 * products worked by hand, then exhaustively against the shift-and-add gfProduct.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gf/gf_tables.h"

namespace zorv {
namespace {

TEST(GfTables, ProductReducesByItsPolynomial) {
    EXPECT_EQ(gfMul11D(2, 0x80), 0x1D);
    EXPECT_EQ(gfMul139(2, 0x80), 0x39);
    // 0x9D doubled is 0x13A, and 0x13A ^ 0x11D = 0x27.
    EXPECT_EQ(gfMul11D(0x9D, 2), 0x27);
    EXPECT_EQ(gfMul11D(0x102, 0x103), gfMul11D(2, 3));  // arguments taken modulo 256
}

TEST(GfTables, ProductTablesMatchShiftAndAdd) {
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            ASSERT_EQ(gfMul11D(a, b), gfProduct(uint8_t(a), uint8_t(b), kPoly11D));
            ASSERT_EQ(gfMul139(a, b), gfProduct(uint8_t(a), uint8_t(b), kPoly139));
        }
    }
}

TEST(GfTables, InversesAndDivision) {
    EXPECT_EQ(invTable11D[0], 0);
    EXPECT_EQ(invTable11D[1], 1);
    for (unsigned x = 1; x < 256; ++x) {
        EXPECT_EQ(gfMul11D(x, invTable11D[x]), 1) << x;
        // Division by zero yields 0 rather than failing, in line with the zero entry of the
        // inverse table.
        EXPECT_EQ(gfDiv11D(x, 0), 0);
        EXPECT_EQ(gfDiv11D(0, x), 0);
        EXPECT_EQ(gfDiv11D(gfMul11D(x, 0x53), 0x53), x);
    }
}

TEST(GfTables, NibbleTablesHoldLowAndHighProducts) {
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned j = 0; j < 16; ++j) {
            // Each constant c owns 32 bytes, so c * x is low[x & 15] ^ high[x >> 4]. For c = 2, x
            // = 0x93: 0x06 ^ 0x3D = 0x3B.
            ASSERT_EQ(nibbleTable11D[c * 32 + j], gfMul11D(c, j));
            ASSERT_EQ(nibbleTable11D[c * 32 + 16 + j], gfMul11D(c, j * 16));
            ASSERT_EQ(nibbleTable139[c * 32 + j], gfMul139(c, j));
            ASSERT_EQ(nibbleTable139[c * 32 + 16 + j], gfMul139(c, j * 16));
        }
    }
    for (unsigned j = 0; j < 16; ++j) EXPECT_EQ(nibbleMask[j], 0x0F);
}

}  // namespace
}  // namespace zorv

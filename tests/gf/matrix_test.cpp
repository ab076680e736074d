/*
 * Checks matrix inversion over the two byte fields, the expansion of field elements into bit
 * matrices, and a small unsigned sort. Inverses are judged by multiplying them back with the input
 * and expecting the identity, so no table of known inverses is needed.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gf/gf_tables.h"
#include "gf/matrix.h"

namespace zorv {
namespace {

using Mul = uint8_t (*)(unsigned, unsigned);

// Row-major n x n product; addition in these fields is XOR, hence the ^= into a zeroed result.
std::vector<uint8_t> product(const uint8_t* a, const uint8_t* b, int n, Mul mul) {
    std::vector<uint8_t> out(n * n, 0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < n; ++i) out[r * n + c] ^= mul(a[r * n + i], b[i * n + c]);
    return out;
}

std::vector<uint8_t> identity(int n) {
    std::vector<uint8_t> id(n * n, 0);
    for (int i = 0; i < n; ++i) id[i * n + i] = 1;
    return id;
}

TEST(Matrix, Invert2x2) {
    const uint8_t id[4] = {1, 0, 0, 1}, ones[4] = {1, 1, 1, 1};
    uint8_t out[4];
    invert2x2Gf11D(out, id);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), identity(2));
    invert2x2Gf11D(out, ones);
    // The all-ones matrix has determinant 1 ^ 1 = 0, and a singular input is answered with zeros.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 0));
    const uint8_t m[4] = {1, 1, 2, 4};
    invert2x2Gf11D(out, m);
    EXPECT_EQ(product(m, out, 2, gfMul11D), identity(2));
}

TEST(Matrix, Invert3x3OfRandomInvertibleMatrices) {
    std::mt19937 rng(7);
    int inverted = 0;
    for (int trial = 0; trial < 200; ++trial) {
        uint8_t m[9], inv[9];
        for (auto& x : m) x = uint8_t(rng());
        invert3x3Gf11D(inv, m);
        const auto p = product(m, inv, 3, gfMul11D);
        if (p == identity(3)) {
            ++inverted;
        } else {
            EXPECT_EQ(std::vector<uint8_t>(inv, inv + 9), std::vector<uint8_t>(9, 0));  // singular
        }
    }
    // About one random matrix in 256 is singular, so nearly all 200 should invert. Without this
    // bound, an inverse that was zero each time would pass.
    EXPECT_GT(inverted, 190);
}

TEST(Matrix, InvertNxN139) {
    std::mt19937 rng(11);
    for (int n = 1; n <= 4; ++n) {
        for (int trial = 0; trial < 50; ++trial) {
            // Vandermonde rows on distinct points are invertible.
            std::vector<uint8_t> m(n * n), inv(n * n);
            uint8_t points[4] = {1, 2, 3, 4};
            // The points stay distinct and below 256: trial 1 gives 61, 69, 77, 85, and the
            // largest value reached is 25 + 180 = 205.
            for (auto& p : points) p = uint8_t(p + 60 * trial % 200 + (&p - points) * 7);
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    uint8_t v = 1;
                    for (int e = 0; e < r; ++e) v = gfMul139(v, points[c]);
                    m[r * n + c] = v;
                }
            }
            invertNxNGf139(inv.data(), m.data(), n);
            EXPECT_EQ(product(m.data(), inv.data(), n, gfMul139), identity(n));
        }
    }
    // A zero pivot is taken from a lower row.
    const uint8_t swapped[4] = {0, 3, 5, 7};
    uint8_t out[4];
    invertNxNGf139(out, swapped, 2);
    EXPECT_EQ(product(swapped, out, 2, gfMul139), identity(2));
    // n = 1: 1 inverts to 1; 0 skips its only column and leaves the identity.
    const uint8_t one = 1, zero = 0;
    uint8_t x = 0x55;
    invertNxNGf139(&x, &one, 1);
    EXPECT_EQ(x, 1);
    invertNxNGf139(&x, &zero, 1);
    EXPECT_EQ(x, 1);
    // An order beyond the working copy leaves the output untouched.
    std::vector<uint8_t> big(81, 1), outBig(81, 0x77);
    // 9 x 9 is over the limit; the 0x77 fill would reveal a partial write.
    invertNxNGf139(outBig.data(), big.data(), 9);
    EXPECT_EQ(outBig, std::vector<uint8_t>(81, 0x77));
}

TEST(Matrix, ExpandElementBits) {
    uint8_t bits[64] = {};
    const uint8_t one = 1;
    expandBitMatrix(bits, 1, 1, 8, &one);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(bits[r * 8 + c], r == c ? 1 : 0);
    // Two elements side by side: each 8 x 8 block is its element's matrix.
    uint8_t wide[2 * 64] = {};
    const uint8_t pair[2] = {1, 12};
    expandBitMatrix(wide, 1, 2, 8, pair);
    uint8_t e = 12;
    // Column c holds the bits of 12 * 2^c, lowest bit in row 0: 12, 24, 48, 96, 192, then 0x180
    // reduced to 0x9D. The + 8 selects the second block within the 16-wide rows.
    for (int c = 0; c < 8; ++c, e = gfMul11D(e, 2))
        for (int r = 0; r < 8; ++r) EXPECT_EQ(wide[r * 16 + 8 + c], (e >> r) & 1);
}

TEST(Matrix, SortAscending) {
    uint32_t v[3] = {5, 1, 3};
    sortAscendingU32(v, 3);
    EXPECT_EQ(std::vector<uint32_t>(v, v + 3), (std::vector<uint32_t>{1, 3, 5}));
    uint32_t one = 9;
    sortAscendingU32(&one, 1);
    EXPECT_EQ(one, 9u);
    // 0xFFFFFFFF must land last; a signed comparison would take it for -1 and put it first.
    uint32_t w[4] = {30, 0xFFFFFFFF, 2, 0};
    sortAscendingU32(w, 4);
    EXPECT_EQ(std::vector<uint32_t>(w, w + 4), (std::vector<uint32_t>{0, 2, 30, 0xFFFFFFFF}));
}

}  // namespace
}  // namespace zorv

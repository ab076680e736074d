// Compile-time model of the vector codes' arithmetic. A 64-byte unit is two
// bit-sliced GF(4) symbols per bit lane: X in sub-vectors 0 (constant plane)
// and 1 (alpha plane), Y in sub-vectors 2 and 3. A coefficient is a 2x2 matrix
// over GF(4); acting on a unit it is a 4x4 matrix over GF(2), kept as four
// row masks (bit c of row r: output sub-vector r takes input sub-vector c).
#pragma once

#include <array>
#include <cstdint>

namespace zorv::gf4 {

// 0, 1, alpha, alpha^2 = alpha + 1: bit 0 is the constant coefficient, bit 1
// the coefficient of alpha.
using Elem = uint8_t;
inline constexpr Elem kOne = 1;
inline constexpr Elem kAlpha = 2;
inline constexpr Elem kAlpha2 = 3;

constexpr Elem mul(Elem a, Elem b) {
    // (a0 + a1 x)(b0 + b1 x) with x^2 = x + 1.
    const unsigned a0 = a & 1u, a1 = a >> 1, b0 = b & 1u, b1 = b >> 1;
    const unsigned hi = a1 & b1;
    const unsigned c0 = (a0 & b0) ^ hi;
    const unsigned c1 = (a0 & b1) ^ (a1 & b0) ^ hi;
    return static_cast<Elem>(c0 | c1 << 1);
}

// The multiplicative group has order 3, so a^-1 = a^2.
constexpr Elem inverse(Elem a) { return mul(a, a); }

static_assert(mul(kAlpha, kAlpha) == kAlpha2 && mul(kAlpha, kAlpha2) == kOne);
static_assert(inverse(kAlpha) == kAlpha2 && inverse(kOne) == kOne);

// Multiplying the plane pair (p, q) by e = e0 + e1 alpha gives
// (e0 p + e1 q, e1 p + (e0 + e1) q): the two row masks of e over (p, q).
constexpr uint8_t elemRow(Elem e, unsigned plane) {
    const unsigned e0 = e & 1u, e1 = e >> 1;
    return static_cast<uint8_t>(plane == 0 ? (e0 | e1 << 1) : (e1 | (e0 ^ e1) << 1));
}

using BitMat = std::array<uint8_t, 4>;

struct Mat2 {
    Elem g[2][2];
    constexpr bool operator==(const Mat2&) const = default;
};

inline constexpr Mat2 kIdentity{{{1, 0}, {0, 1}}};
inline constexpr Mat2 kZero{{{0, 0}, {0, 0}}};

constexpr Mat2 operator+(const Mat2& a, const Mat2& b) {
    Mat2 r{};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) r.g[i][j] = a.g[i][j] ^ b.g[i][j];
    return r;
}

constexpr Mat2 operator*(const Mat2& a, const Mat2& b) {
    Mat2 r{};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) r.g[i][j] = mul(a.g[i][0], b.g[0][j]) ^ mul(a.g[i][1], b.g[1][j]);
    return r;
}

constexpr Elem det(const Mat2& a) { return mul(a.g[0][0], a.g[1][1]) ^ mul(a.g[0][1], a.g[1][0]); }

// In characteristic 2 the adjugate of [[a, b], [c, d]] is [[d, b], [c, a]].
constexpr Mat2 inverse(const Mat2& a) {
    const Elem s = inverse(det(a));
    return {{{mul(s, a.g[1][1]), mul(s, a.g[0][1])}, {mul(s, a.g[1][0]), mul(s, a.g[0][0])}}};
}

// Row r of the bit form: symbol r/2 of the output, plane r%2.
constexpr BitMat bitForm(const Mat2& a) {
    BitMat m{};
    for (unsigned r = 0; r < 4; ++r)
        m[r] = static_cast<uint8_t>(elemRow(a.g[r / 2][0], r % 2) | elemRow(a.g[r / 2][1], r % 2) << 2);
    return m;
}

constexpr BitMat bitProduct(const BitMat& a, const BitMat& b) {
    BitMat m{};
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (a[r] >> c & 1u) m[r] ^= b[c];
    return m;
}

// The bit form is a faithful image: products and inverses commute with it.
static_assert(bitForm(kIdentity) == BitMat{1, 2, 4, 8});
static_assert(bitForm(Mat2{{{kAlpha, 0}, {0, kAlpha}}}) == BitMat{0b0010, 0b0011, 0b1000, 0b1100});
static_assert(bitProduct(bitForm(Mat2{{{kAlpha, 1}, {1, 0}}}), bitForm(Mat2{{{0, 1}, {1, kAlpha}}})) ==
              bitForm(Mat2{{{kAlpha, 1}, {1, 0}}} * Mat2{{{0, 1}, {1, kAlpha}}}));
static_assert(inverse(Mat2{{{kAlpha2, 1}, {1, kAlpha2}}}) * Mat2{{{kAlpha2, 1}, {1, kAlpha2}}} == kIdentity);

}  // namespace zorv::gf4

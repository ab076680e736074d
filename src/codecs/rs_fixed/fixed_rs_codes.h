// The four fixed-geometry Reed-Solomon codes: "qrs_4_2", "qrs_8_2",
// "qrs_8_3" and "qrs_25_4". Pr = sum over i of H[r][i] * Di with
// H[r][i] = x_i^r, so P0 is the XOR of the data. Each code is its constant
// check matrix, its field and what its kernels and inverse tables need.
#pragma once

#include <array>
#include <cstdint>

#include "gf/gf_tables.h"
#include "gf/matrix.h"

namespace zorv::fixed_rs {

template <uint32_t K, uint32_t M>
using CheckMatrix = std::array<std::array<uint8_t, K + M>, M>;

// Row r holds x_i^r over the data and the identity over the parities.
template <uint32_t K, uint32_t M>
constexpr CheckMatrix<K, M> powerRows(const std::array<uint8_t, K>& x, uint8_t lowPoly) {
    CheckMatrix<K, M> h{};
    for (uint32_t i = 0; i < K; ++i) {
        uint8_t p = 1;
        for (uint32_t r = 0; r < M; ++r) {
            h[r][i] = p;
            p = gfProduct(p, x[i], lowPoly);
        }
    }
    for (uint32_t r = 0; r < M; ++r) h[r][K + r] = 1;
    return h;
}

template <uint32_t K>
constexpr std::array<uint8_t, K> powersOf2(uint32_t first, uint8_t lowPoly) {
    std::array<uint8_t, K> x{};
    uint8_t p = 1;
    for (uint32_t i = 0; i < first; ++i) p = gfProduct(p, 2, lowPoly);
    for (uint32_t i = 0; i < K; ++i, p = gfProduct(p, 2, lowPoly)) x[i] = p;
    return x;
}

struct Field139 {
    static constexpr uint8_t kLowPoly = kPoly139;
    static constexpr bool kBorders = true;
    // Pairs: the closed form; a singular pair gets the Gauss-Jordan output.
    template <uint32_t E>
    static bool invert(uint8_t* out, const uint8_t* m) {
        static_assert(E == 2);
        if (invert2x2Gf139(out, m)) return true;
        invertNxNGf139(out, m, 2);
        return false;
    }
};

struct Qrs4_2 {
    static constexpr uint32_t kData = 4, kParity = 2;
    static constexpr uint8_t kLowPoly = kPoly11D;
    static constexpr CheckMatrix<4, 2> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 1, 0},
        {0x01, 0x02, 0x04, 0x08, 0, 1},
    }};
    static_assert(checkMatrix == powerRows<4, 2>(powersOf2<4>(0, kPoly11D), kPoly11D));
    // Every data block's coefficients feed the encode prefetch.
    static constexpr uint32_t kEncodePrefetchBlocks = 4;
    // (P0, P1) is solved by the identity inverse, like any other pair.
    static constexpr bool kRecomputesParityPairs = false;
    // Row 1 is 2^(i + 0): a Horner chain in the multiplier 2.
    static constexpr int kHornerShift = 0;
    template <uint32_t E>
    static bool invert(uint8_t* out, const uint8_t* m) {
        invert2x2Gf11D(out, m);
        return true;
    }
};

struct Qrs8_2 : Field139 {
    // Row 1 is 2^(i + 1): a Horner chain in the multiplier 2, times 2.
    static constexpr int kHornerShift = 1;
    static constexpr uint32_t kData = 8, kParity = 2;
    static constexpr CheckMatrix<8, 2> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0},
        {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0, 1},
    }};
    static_assert(checkMatrix == powerRows<8, 2>(powersOf2<8>(1, kPoly139), kPoly139));
    static constexpr uint32_t kEncodePrefetchBlocks = 4;
    static constexpr bool kRecomputesParityPairs = true;
};

struct Qrs8_3 : Field139 {
    static constexpr int kHornerShift = -1;  // three rows: direct products
    static constexpr uint32_t kData = 8, kParity = 3;
    static constexpr CheckMatrix<8, 3> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0, 0},
        {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0, 1, 0},
        {0x04, 0x10, 0x40, 0x39, 0xE4, 0xDB, 0x27, 0x9C, 0, 0, 1},
    }};
    static_assert(checkMatrix == powerRows<8, 3>(powersOf2<8>(1, kPoly139), kPoly139));
    static constexpr uint32_t kEncodePrefetchBlocks = 4;
    static constexpr bool kRecomputesParityPairs = true;
};

// Under 0x139 the element 2 has order 17: its powers 2^1..2^16 serve D0..D15
// and nine further elements D16..D24.
constexpr std::array<uint8_t, 25> kPoints25 = {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0x72,
                                               0xE4, 0xF1, 0xDB, 0x8F, 0x27, 0x4E, 0x9C, 0x03, 0x05,
                                               0x11, 0x38, 0x73, 0x8E, 0x4F, 0x9D, 0x58};
static_assert(gfProduct(0x9C, 2, kPoly139) == 1, "2 has order 17 under 0x139");

struct Qrs25_4 : Field139 {
    static constexpr int kHornerShift = -1;
    static constexpr uint32_t kData = 25, kParity = 4;
    static constexpr CheckMatrix<25, 4> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
         0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1,    0,    0,    0},
        {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0x72, 0xE4, 0xF1, 0xDB, 0x8F, 0x27, 0x4E,
         0x9C, 0x03, 0x05, 0x11, 0x38, 0x73, 0x8E, 0x4F, 0x9D, 0x58, 0,    1,    0,    0},
        {0x04, 0x10, 0x40, 0x39, 0xE4, 0xDB, 0x27, 0x9C, 0x02, 0x08, 0x20, 0x80, 0x72, 0xF1, 0x8F,
         0x4E, 0x05, 0x11, 0x38, 0x9D, 0x03, 0x73, 0x8E, 0x4F, 0xA2, 0,    0,    1,    0},
        {0x08, 0x40, 0x72, 0xDB, 0x4E, 0x02, 0x10, 0x80, 0xE4, 0x8F, 0x9C, 0x04, 0x20, 0x39, 0xF1,
         0x27, 0x0F, 0x55, 0xF3, 0x24, 0x95, 0xDC, 0x31, 0xF4, 0x90, 0,    0,    0,    1},
    }};
    static_assert(checkMatrix == powerRows<25, 4>(kPoints25, kPoly139));
    static constexpr uint32_t kEncodePrefetchBlocks = 25;
    static constexpr bool kRecomputesParityPairs = true;
};

}  // namespace zorv::fixed_rs

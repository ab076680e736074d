// A byte-at-a-time model of the 28+2+1 locally repairable code, written from
// its equations, for tests to compare the library's blocks with:
//   L = d_0 ^ ... ^ d_13,  G2 = sum of c_i * d_i,  G1 = G2 ^ d_14 ^ ... ^ d_27
// with c_i = i + 1 for data 0..13 and i - 12 for data 14..27, over GF(2^8)
// with the polynomial 0x11D.
#pragma once

#include <cstdint>
#include <vector>

#include "support/stripe.h"
#include "zorv.h"

namespace zorv::test {

inline constexpr uint32_t kLrcK = 28, kLrcM = 3, kLrcN = 31;

inline uint8_t gfMulModel(uint8_t a, uint8_t b) {
    unsigned r = 0, x = a;
    for (unsigned y = b; y != 0; y >>= 1) {
        if (y & 1u) r ^= x;
        x = ((x << 1) ^ ((x & 0x80u) ? 0x1Du : 0u)) & 0xFFu;
    }
    return static_cast<uint8_t>(r);
}

inline uint8_t lrcDataWeight(uint32_t i) { return static_cast<uint8_t>(i < 14 ? i + 1 : i - 12); }

inline bool inGroupA(uint32_t block) { return block < 14 || block == 28; }

// Block contents of L, G1 and G2 for the data of s.
inline std::vector<std::vector<uint8_t>> lrcModelParity(const Stripe& s) {
    std::vector<std::vector<uint8_t>> p(3, std::vector<uint8_t>(s.blockSize(), 0));
    for (uint32_t i = 0; i < kLrcK; ++i) {
        for (std::size_t j = 0; j < s.blockSize(); ++j) {
            const uint8_t d = s.block(i)[j];
            const uint8_t w = gfMulModel(lrcDataWeight(i), d);
            if (i < 14) p[0][j] ^= d;
            p[1][j] ^= w ^ (i >= 14 ? d : 0);
            p[2][j] ^= w;
        }
    }
    return p;
}

// Which loss patterns the decode serves: at most two losses always; three
// when both groups lose one, except L lost with one data block and one
// global parity.
inline bool lrcServes(const std::vector<uint32_t>& losses) {
    if (losses.size() < 3) return true;
    uint32_t inA = 0, globals = 0;
    bool local = false;
    for (uint32_t b : losses) {
        inA += inGroupA(b) ? 1 : 0;
        globals += b >= 29 ? 1 : 0;
        local |= b == 28;
    }
    if (inA == 0 || inA == 3) return false;
    return !(local && globals == 1);
}

inline ZorvLrcParam lrcParam(const Stripe& s, uint32_t packetSize, uint32_t codeType = 0) {
    ZorvLrcParam p{};
    p.dataNum = s.k();
    p.globalParityNum = s.m() >= 1 ? s.m() - 1 : 0;
    p.localParityNum = s.m() >= 1 ? 1 : 0;
    p.packetSize = packetSize;
    p.blockSize = static_cast<uint32_t>(s.blockSize());
    p.codeType = codeType;
    return p;
}

inline ZorvLrcParam withLosses(ZorvLrcParam p, const std::vector<uint32_t>& losses) {
    p.lossNum = static_cast<uint32_t>(losses.size());
    for (std::size_t i = 0; i < losses.size() && i < 6; ++i) p.lossIndex[i] = losses[i];
    return p;
}

}  // namespace zorv::test

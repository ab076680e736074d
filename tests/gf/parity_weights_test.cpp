// The parity weights solved from check rows: a codeword built from them
// satisfies every check, and parity columns that cannot be inverted are
// reported as such.
#include <gtest/gtest.h>

#include <random>

#include "gf/gf_tables.h"
#include "gf/parity_weights.h"

namespace zorv {
namespace {

// Row r's weighted sum over the codeword with data block i = 1, every other
// data block 0 and the parities at their weights for block i.
uint8_t checkSum(const CheckRows& h, const ParityWeights& w, uint32_t k, uint32_t m, uint32_t r, uint32_t i,
                 uint8_t lowPoly) {
    uint8_t sum = h[r][i];
    for (uint32_t p = 0; p < m; ++p) sum ^= gfProduct(h[r][k + p], w.weight[p][i], lowPoly);
    return sum;
}

TEST(ParityWeights, EveryColumnSatisfiesRandomChecksInBothFields) {
    std::mt19937 rng(11);
    int solved = 0;
    for (uint8_t lowPoly : {kPoly11D, kPoly139}) {
        for (int round = 0; round < 200; ++round) {
            const uint32_t m = 1 + rng() % kMaxCheckRows;
            const uint32_t k = 1 + rng() % (kMaxCheckColumns - m);
            CheckRows h{};
            for (uint32_t r = 0; r < m; ++r)
                for (uint32_t c = 0; c < k + m; ++c) h[r][c] = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
            const ParityWeights w = parityWeightsOf(h, k, m, lowPoly);
            if (!w.solvable) continue;
            ++solved;
            for (uint32_t i = 0; i < k; ++i)
                for (uint32_t r = 0; r < m; ++r)
                    ASSERT_EQ(checkSum(h, w, k, m, r, i, lowPoly), 0) << "round " << round << " block " << i;
        }
    }
    EXPECT_GT(solved, 300);  // the parity columns of almost every random set are invertible
}

TEST(ParityWeights, SingularParityColumnsAreNotSolvable) {
    CheckRows h{};
    h[0] = {1, 2, 3, 5, 5};  // the parity columns [5 5; 7 7] have rank 1
    h[1] = {4, 5, 6, 7, 7};
    EXPECT_FALSE(parityWeightsOf(h, 3, 2, kPoly11D).solvable);
    h[1][4] = 8;
    EXPECT_TRUE(parityWeightsOf(h, 3, 2, kPoly11D).solvable);
}

}  // namespace
}  // namespace zorv

// The registry holds exactly the codec table: every (codeType, parityNum,
// dataNum) position names its record, every other position is empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "interface/registry.h"

namespace zorv {
namespace {

struct Row {
    uint32_t codeType, parityNum;
    std::vector<std::pair<std::vector<uint32_t>, const char*>> ranges;  // data counts -> record
};

std::vector<uint32_t> span(uint32_t first, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t k = first; k <= last; ++k) v.push_back(k);
    return v;
}

std::vector<uint32_t> join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Row> kTable = {
    {0, 1, {{span(2, 25), "qrs_1"}}},
    {0, 2, {{{2}, "qec_vecotr_2_2"}, {{3, 5, 7, 9, 10, 11}, "qrs_short_2"}, {{4}, "qrs_4_2"},
            {{6}, "qec_vecotr_6_2"}, {{8}, "qrs_8_2"}, {span(12, 25), "qrs_2"}}},
    {0, 3, {{join(span(2, 7), span(9, 11)), "qrs_short_3"}, {{8}, "qrs_8_3"}, {{12}, "qec_vecotr_12_3"},
            {join(span(13, 19), span(21, 25)), "qrs_3"}, {{20}, "qec_vecotr_20_3"}, {{28}, "qlrc_28_2_1"}}},
    {0, 4, {{span(2, 11), "qrs_short_4"}, {span(12, 24), "qrs_4"}, {{25}, "qrs_25_4"}}},
    {1, 1, {{span(2, 25), "qrs_1"}}},
    {1, 2, {{{2}, "qec_vecotr_2_2"}, {{3, 5, 7, 9, 10}, "qrs_short_2"}, {{4}, "qrs_4_2"},
            {{6}, "qec_vecotr_6_2"}, {{8}, "qec_vector_8_2"}, {span(11, 25), "qrs_2"}}},
    {1, 3, {{join(span(2, 7), span(9, 11)), "qrs_short_3"}, {{8}, "qec_vector_8_3"}, {{12}, "qec_vecotr_12_3"},
            {join(span(13, 19), span(21, 25)), "qrs_3"}, {{20}, "qec_vecotr_20_3"}, {{28}, "qlrc_28_2_1"}}},
    {1, 4, {{span(2, 11), "qrs_short_4"}, {span(12, 24), "qrs_4"}, {{25}, "qrs_25_4"}}},
    {2, 3, {{{6}, "qec_vector_6_3"}}},
};

TEST(Registry, EveryPositionHoldsItsRecord) {
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> expected;
    for (const Row& row : kTable)
        for (const auto& [counts, name] : row.ranges)
            for (uint32_t k : counts) expected[{row.codeType, row.parityNum, k}] = name;
    // Codes 0 and 1 each fill 24 + 24 + 25 + 24 places (m = 1..4); code 2 one.
    ASSERT_EQ(expected.size(), 2u * (24 + 24 + 25 + 24) + 1u);

    for (uint32_t type = 0; type < kCodeTypes; ++type)
        for (uint32_t m = 0; m <= kMaxParityBlocks; ++m)
            for (uint32_t k = 0; k <= kMaxDataBlocks; ++k) {
                const CodecOps* codec = codecTable[type][m][k];
                const auto it = expected.find({type, m, k});
                if (it == expected.end()) {
                    EXPECT_EQ(codec, nullptr) << type << "/" << m << "/" << k;
                } else {
                    ASSERT_NE(codec, nullptr) << type << "/" << m << "/" << k;
                    EXPECT_EQ(codec->name, it->second) << type << "/" << m << "/" << k;
                }
            }
}

TEST(Registry, OnlyTheTableDrivenRecordsHaveInitAndFini) {
    const std::vector<std::string> withTables = {"qrs_4_2",         "qrs_8_2",         "qrs_8_3",  "qrs_25_4",
                                                 "qec_vector_8_3", "qec_vecotr_12_3", "qec_vecotr_20_3"};
    for (uint32_t type = 0; type < kCodeTypes; ++type)
        for (uint32_t m = 0; m <= kMaxParityBlocks; ++m)
            for (uint32_t k = 0; k <= kMaxDataBlocks; ++k) {
                const CodecOps* codec = codecTable[type][m][k];
                if (codec == nullptr) continue;
                const bool tables = std::find(withTables.begin(), withTables.end(), codec->name) != withTables.end();
                EXPECT_EQ(codec->init != nullptr, tables) << codec->name;
                EXPECT_EQ(codec->fini != nullptr, tables) << codec->name;
                EXPECT_NE(codec->encode, nullptr);
                EXPECT_NE(codec->prepareDecode, nullptr);
            }
}

}  // namespace
}  // namespace zorv

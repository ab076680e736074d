// The registry holds exactly the codec table: every (codeType, parityNum,
// dataNum) position names its record, every other position is empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/registry.h"
#include "support/registry_layout.h"
#include "support/table_codec.h"

namespace zorv {
namespace {

// Walks the whole table and compares each slot with an independent lookup by name, so that both a
// missing and a surplus record are caught. The final total, 2 * 97 + 1 = 195, guards against both
// sides being empty in the same way.
TEST(Registry, EveryPositionHoldsItsRecord) {
    std::size_t placed = 0;
    for (uint32_t type = 0; type < kCodeTypes; ++type)
        for (uint32_t m = 0; m <= kMaxParityBlocks; ++m)
            for (uint32_t k = 0; k <= kMaxDataBlocks; ++k) {
                const CodecOps* codec = codecTable[type][m][k];
                const char* expected = test::registeredRecord(type, m, k);
                if (expected == nullptr) {
                    EXPECT_EQ(codec, nullptr) << type << "/" << m << "/" << k;
                } else {
                    ++placed;
                    // Stops the test here, because the next line reads through the pointer.
                    ASSERT_NE(codec, nullptr) << type << "/" << m << "/" << k;
                    EXPECT_STREQ(codec->name, expected) << type << "/" << m << "/" << k;
                }
            }
    // Codes 0 and 1 each fill 24 + 24 + 25 + 24 places (m = 1..4); code 2 one.
    EXPECT_EQ(placed, 2u * (24 + 24 + 25 + 24) + 1u);
}

TEST(Registry, OnlyTheTableDrivenRecordsHaveInitAndFini) {
    // Matched against the records' name strings exactly, unusual spellings included.
    const std::vector<std::string> withTables = {"qrs_4_2",         "qrs_8_2",         "qrs_8_3",  "qrs_25_4",
                                                 "qec_vector_8_3", "qec_vecotr_12_3", "qec_vecotr_20_3"};
    for (uint32_t type = 0; type < kCodeTypes; ++type)
        for (uint32_t m = 0; m <= kMaxParityBlocks; ++m)
            for (uint32_t k = 0; k <= kMaxDataBlocks; ++k) {
                const CodecOps* codec = codecTable[type][m][k];
                if (codec == nullptr) continue;
                const bool tables = std::find(withTables.begin(), withTables.end(), codec->name) != withTables.end();
                // Comparing with the flag checks both directions: a listed record must have the
                // function, and an unlisted one must not.
                EXPECT_EQ(codec->init != nullptr, tables) << codec->name;
                EXPECT_EQ(codec->fini != nullptr, tables) << codec->name;
                EXPECT_NE(kernelsOf(*codec).encode, nullptr);
                EXPECT_NE(kernelsOf(*codec).prepareDecode, nullptr);
            }
}

// A record with tables must sit where the load walk passes, or its kernels
// would read null tables: after load, every such record has its tables.
TEST(Registry, EveryRecordWithTablesIsBuiltByTheLoadWalk) {
    // Counts table positions and not distinct records, so a record placed under two code types
    // counts twice.
    std::size_t withTables = 0;
    for (uint32_t type = 0; type < kCodeTypes; ++type)
        for (uint32_t m = 0; m <= kMaxParityBlocks; ++m)
            for (uint32_t k = 0; k <= kMaxDataBlocks; ++k) {
                const CodecOps* codec = codecTable[type][m][k];
                // Having either function is enough to be examined, so a record with only one of
                // them is not passed over.
                if (codec == nullptr || (codec->init == nullptr && codec->fini == nullptr)) continue;
                ++withTables;
                // The walk is decided by code type and data count alone; the parity count plays no
                // part.
                EXPECT_TRUE(visitedByCodecWalks(type, k)) << codec->name << " at " << type << "/" << m << "/" << k;
                const table_scheme::InverseTables* tables = test::inverseTablesOf(codec);
                ASSERT_NE(tables, nullptr) << codec->name;
                EXPECT_TRUE(tables->complete) << codec->name;
            }
    // A fixed total keeps the test from passing because the loop skipped everything.
    EXPECT_EQ(withTables, 11u);
}

TEST(Registry, OnlyTheLrcRecordReadsTheLrcParameterRecord) {
    // An equality of two conditions, so it fails if another record reads the LRC layout and also
    // if qlrc_28_2_1 stops reading it.
    for (const auto& byType : codecTable)
        for (const auto& byParity : byType)
            for (const CodecOps* codec : byParity)
                if (codec != nullptr)
                    EXPECT_EQ(codec->reads == ParamLayout::lrc, std::string(codec->name) == "qlrc_28_2_1");
}

}  // namespace
}  // namespace zorv

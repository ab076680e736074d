/*
 * Tests the generic Reed-Solomon encoders and the tables they are found through. Coefficient rows
 * and registry places are compared with the rules in the scalar reference, and encoded stripes are
 * tested by multiplying out the check rows, so the expected parity does not come from the kernels
 * themselves. Encoding is reached both through the kernels of a registry record and through
 * ZorvEcEncode, where the code type in the parameters takes part in choosing the record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/rs/rs_coef.h"
#include "interface/registry.h"
#include "interface/registry.h"
#include "support/stripe.h"
#include "codecs/rs/rs_reference.h"

namespace zorv {
namespace {

using test::genericGeometries;
using test::genericRecordFor;
using test::Geometry;
using test::Stripe;

std::vector<const uint8_t*> blockList(const Stripe& s) {
    std::vector<const uint8_t*> b;
    for (uint32_t i = 0; i < s.blocks(); ++i) b.push_back(s.block(i));
    return b;
}

TEST(RsCoefRows, FollowTheRuleForEveryK) {
    for (uint32_t k = 2; k <= 25; ++k) {
        SCOPED_TRACE(k);
        const uint8_t* shortRows = rs::rsCoefRows(rs::Family::Short, k);
        const uint8_t* extendedRows = rs::rsCoefRows(rs::Family::Extended, k);
        for (uint32_t c = 0; c < k + 4; ++c) {
            // Row 0 is not stored, so row r starts at (r - 1) * (k + 4). With k = 5, row 2 for
            // block 1 is at 1 * 9 + 1 = 10 and holds 4^1 = 4 in the short code. Row 3 is compared
            // for the short code only.
            for (uint32_t r = 1; r <= 3; ++r)
                EXPECT_EQ(shortRows[(r - 1) * (k + 4) + c], test::checkWeight(true, k, r, c)) << r << " " << c;
            // The extended rows hold x and x^2 for every column, P0 at point 0.
            for (uint32_t r = 1; r <= 2; ++r)
                EXPECT_EQ(extendedRows[(r - 1) * (k + 4) + c], test::checkWeight(false, k, r, c)) << r << " " << c;
        }
    }
}

TEST(RsRegistry, GenericRecordsSitExactlyWhereTheyServe) {
    const std::vector<std::string> generic = {"qrs_short_2", "qrs_short_3", "qrs_short_4", "qrs_2", "qrs_3", "qrs_4"};
    for (uint32_t type = 0; type < kCodeTypes; ++type) {
        for (uint32_t m = 0; m <= kMaxParityBlocks; ++m) {
            for (uint32_t k = 0; k <= kMaxDataBlocks; ++k) {
                SCOPED_TRACE(testing::Message() << type << " " << m << " " << k);
                const CodecOps* c = codecTable[type][m][k];
                const std::string expected = genericRecordFor(type, m, k);
                // An empty name means that no generic record serves the place. It may then be null
                // or hold another codec, but not one with a generic name.
                if (!expected.empty()) {
                    ASSERT_NE(c, nullptr);
                    EXPECT_EQ(c->name, expected);
                    EXPECT_EQ(c->init, nullptr);
                    EXPECT_EQ(c->fini, nullptr);
                } else if (c != nullptr) {
                    // Other codecs own these places.
                    for (const std::string& g : generic) EXPECT_NE(c->name, g);
                }
            }
        }
    }
}

// Encoding through the record the registry holds, below and above the
// 1,024-byte split: the parity satisfies every check row of the code.
TEST(RsEncode, ParitySatisfiesTheCheckRowsOfEveryServedGeometry) {
    for (const Geometry& g : genericGeometries()) {
        SCOPED_TRACE(testing::Message() << g.record << " type " << g.type << " k " << g.k);
        const CodecOps* codec = findCodec(g.type, g.m, g.k);
        ASSERT_NE(codec, nullptr);
        for (uint32_t bytes : {64u, 1088u}) {
            Stripe s(g.k, g.m, bytes, g.k * 7 + g.m);
            ASSERT_EQ(kernelsOf(*codec).encode(g.k, bytes, s.data(), s.parity()), 0);
            // The pointer list is a temporary that lives to the end of this full expression, which
            // is long enough because the check returns a plain bool.
            EXPECT_TRUE(test::satisfiesChecks(test::isShortRecord(g.record), g.k, g.m, blockList(s).data(), bytes))
                << bytes;
            EXPECT_TRUE(s.guardsIntact());
        }
    }
}

// Both variants give the same parity; only blockSize bytes are written and
// the old parity content plays no part.
TEST(RsEncode, VariantsAgreeAndWriteOnlyTheParity) {
    for (const Geometry& g : genericGeometries()) {
        if (g.type != 0) continue;
        SCOPED_TRACE(testing::Message() << g.record << " k " << g.k);
        const CodecOps* codec = findCodec(g.type, g.m, g.k);
        Stripe s(g.k, g.m, 2048, g.k + 100 * g.m);
        const auto dataBefore = s.snapshot();
        ASSERT_EQ(kernelsOf(*codec).encode(g.k, 2048, s.data(), s.parity()), 0);
        const auto encoded = s.snapshot();
        for (uint32_t i = 0; i < g.k; ++i) EXPECT_EQ(encoded[i], dataBefore[i]);
        for (uint32_t r = 0; r < g.m; ++r) s.fillBlock(g.k + r, static_cast<uint8_t>(0x5A + r));
        // Each parity byte depends only on the data bytes at its own offset, so 960 bytes encoded
        // below the 1,024-byte split must equal the start of the 2,048-byte result from above it.
        // From offset 960 on, the filler must still be there.
        ASSERT_EQ(kernelsOf(*codec).encode(g.k, 960, s.data(), s.parity()), 0);
        for (uint32_t r = 0; r < g.m; ++r) {
            const auto now = s.contents(g.k + r);
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + 960, encoded[g.k + r].begin())) << r;
            EXPECT_TRUE(std::all_of(now.begin() + 960, now.end(), [&](uint8_t b) { return b == 0x5A + r; })) << r;
        }
        EXPECT_TRUE(s.guardsIntact());
    }
}

TEST(RsEncode, ShortCodeOfThreeBlocksGivesTheWorkedExample) {
    Stripe s(3, 2, 64);
    for (uint32_t i = 0; i < 3; ++i) s.fillBlock(i, static_cast<uint8_t>(i + 1));
    ZorvEcParam p = s.param(64);
    ASSERT_EQ(ZorvEcEncode(s.data(), s.parity(), &p), 0);
    // Sums are XOR: P0 = 1 ^ 2 ^ 3 = 0, and P1 = 1 ^ 4 ^ 12 = 9.
    EXPECT_EQ(s.contents(3), std::vector<uint8_t>(64, 0x00));
    EXPECT_EQ(s.contents(4), std::vector<uint8_t>(64, 0x09));  // 1*1 + 2*2 + 4*3
}

TEST(RsEncode, ZeroDataGivesZeroParity) {
    for (const Geometry& g : genericGeometries()) {
        if (g.type != 0) continue;
        SCOPED_TRACE(testing::Message() << g.record << " k " << g.k);
        Stripe s(g.k, g.m, 1024);
        for (uint32_t i = 0; i < g.k; ++i) s.fillBlock(i, 0);
        ZorvEcParam p = s.param(64);
        ASSERT_EQ(ZorvEcEncode(s.data(), s.parity(), &p), 0);
        // The code is linear, so zero data leaves each parity as the only term in its short-code
        // check row, and it must be zero too; the extended code likewise has zero as its one
        // solution.
        for (uint32_t r = 0; r < g.m; ++r) EXPECT_EQ(s.contents(g.k + r), std::vector<uint8_t>(1024, 0));
    }
}

TEST(RsEncode, CodeTypeOneWith4096BytePackets) {
    // (11, 2) is the extended code for type 1 and the short code for type 0.
    for (uint32_t type : {0u, 1u}) {
        Stripe s(11, 2, 8192, 3);
        ZorvEcParam p = s.param(4096, type);
        ASSERT_EQ(ZorvEcEncode(s.data(), s.parity(), &p), 0);
        // The same k and m must satisfy different check rows under the two types, so a mix-up of
        // the records shows here.
        EXPECT_TRUE(test::satisfiesChecks(type == 0, 11, 2, blockList(s).data(), 8192)) << type;
    }
}

}  // namespace
}  // namespace zorv

/*
 * Takes the library through load, unload, init and fini, and checks the zero area and the field
 * tables at each stage. The tests change process-wide state, so each one that clears or corrupts
 * it puts it back before ending; otherwise later tests would run on empty tables.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gf/gf_tables.h"
#include "contract/codec.h"
#include "interface/lifecycle.h"

namespace zorv {
namespace {

bool allZero(const uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TEST(Lifecycle, LoadedByTheConstructor) {
    EXPECT_TRUE(isLibraryLoaded());
    ASSERT_NE(zeroArea(), nullptr);
    EXPECT_TRUE(allZero(zeroArea(), kZeroAreaBytes));
    EXPECT_EQ(runSelfTest(), 0);
}

TEST(Lifecycle, SecondConstructorRunIsANoOp) {
    const uint8_t* area = zeroArea();
    const uint8_t product = gfMul11D(0x53, 0xCA);
    onLibraryLoad();
    EXPECT_EQ(zeroArea(), area);  // nothing allocated again
    EXPECT_TRUE(isLibraryLoaded());
    EXPECT_EQ(gfMul11D(0x53, 0xCA), product);
}

TEST(Lifecycle, UnloadThenLoadAgain) {
    onLibraryUnload();
    EXPECT_FALSE(isLibraryLoaded());
    EXPECT_EQ(zeroArea(), nullptr);
    // A cleared table makes products read as 0. Once loaded, 2 * 0x80 = 0x100, reduced by 0x11D,
    // gives 0x1D.
    EXPECT_EQ(gfMul11D(2, 0x80), 0);
    onLibraryLoad();
    EXPECT_TRUE(isLibraryLoaded());
    ASSERT_NE(zeroArea(), nullptr);
    EXPECT_EQ(gfMul11D(2, 0x80), 0x1D);
}

TEST(Lifecycle, SelfTestCatchesAWrongProduct) {
    // 0x9D * 2 = 0x27 lies on the chain 12 -> 0x4E the self-test walks.
    uint8_t& cell = mulTable11D[0x9D * 256 + 2];
    const uint8_t saved = cell;
    cell ^= 0x01;
    EXPECT_EQ(runSelfTest(), -1);
    // Restored before the final self-test, which proves that the one flipped bit caused the
    // failure.
    cell = saved;
    EXPECT_EQ(runSelfTest(), 0);
}

TEST(Lifecycle, FiniClearsAndInitRebuilds) {
    libraryFini();
    EXPECT_EQ(zeroArea(), nullptr);
    EXPECT_TRUE(allZero(mulTable11D, sizeof mulTable11D));
    EXPECT_TRUE(allZero(nibbleTable11D, sizeof nibbleTable11D));
    EXPECT_TRUE(allZero(mulTable139, sizeof mulTable139));
    EXPECT_TRUE(allZero(nibbleTable139, sizeof nibbleTable139));
    // 2 * 0x8E = 0x11C, and reduced by 0x11D that is 1.
    EXPECT_EQ(invTable11D[2], 0x8E);  // inverses are kept
    EXPECT_EQ(nibbleMask[0], 0x0F);

    ASSERT_EQ(libraryInit(), 0);
    ASSERT_NE(zeroArea(), nullptr);
    EXPECT_TRUE(allZero(zeroArea(), kZeroAreaBytes));
    EXPECT_EQ(gfMul11D(2, 0x80), 0x1D);
}

}  // namespace
}  // namespace zorv

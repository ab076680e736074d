/*
 * Checks XOR parity over k data blocks and one parity block, both through the public encode and
 * decode calls and through kernels fetched from the codec records. Block index k is the parity.
 * The tests follow one path: encode, take a snapshot, overwrite a block, rebuild it, compare with
 * the snapshot. Comparing the whole stripe catches a wrong rebuild and also a stray write to a
 * surviving block.
 */
#include <gtest/gtest.h>

#include "interface/registry.h"
#include "support/stripe.h"

namespace zorv {
namespace {

using test::Stripe;
using test::withLosses;

// Skip equal to k leaves nothing out, since i stops at k - 1, and gives the expected parity.
std::vector<uint8_t> xorOf(const Stripe& s, uint32_t skip) {
    std::vector<uint8_t> out(s.blockSize(), 0);
    for (uint32_t i = 0; i < s.k(); ++i)
        if (i != skip)
            for (std::size_t j = 0; j < out.size(); ++j) out[j] ^= s.block(i)[j];
    return out;
}

TEST(XorCodec, EveryGeometryEncodesAndRebuildsEveryBlock) {
    for (uint32_t k = 2; k <= 25; ++k) {
        for (uint32_t blockSize : {128u, 2048u}) {
            Stripe s(k, 1, blockSize, k);
            ZorvEcParam p = s.param(64);
            ASSERT_EQ(ZorvEcEncode(s.data(), s.parity(), &p), 0);
            ASSERT_EQ(s.contents(k), xorOf(s, k)) << k;
            const auto encoded = s.snapshot();
            // The losses share one stripe, so each pass starts from the previous rebuild; ASSERT
            // stops the run before a bad one can mislead later passes. The last pass, lost == k,
            // rebuilds the parity itself.
            for (uint32_t lost = 0; lost <= k; ++lost) {
                s.fillBlock(lost, 0x5A);
                const ZorvEcParam q = withLosses(p, {lost});
                ASSERT_EQ(ZorvEcDecode(s.data(), s.parity(), &q), 0);
                ASSERT_EQ(s.snapshot(), encoded) << "k " << k << " lost " << lost;
            }
            EXPECT_TRUE(s.guardsIntact());
        }
    }
}

TEST(XorCodec, BothEncodePathsAgree) {
    Stripe small(7, 1, 960, 3), large(7, 1, 1024, 3);
    for (uint32_t i = 0; i < 7; ++i) std::memcpy(large.block(i), small.block(i), 960);
    ASSERT_EQ(kernelsOf(recordOf(CodecId::xorParity)).encode(7, 960, small.data(), small.parity()), 0);
    ASSERT_EQ(kernelsOf(recordOf(CodecId::xorParity)).encode(7, 1024, large.data(), large.parity()), 0);
    // XOR works byte by byte, so the 64 extra bytes of the large stripe cannot affect its first
    // 960 parity bytes.
    EXPECT_EQ(0, std::memcmp(small.block(7), large.block(7), 960));
}

TEST(XorCodec, TwoBlocksOfOneUnit) {
    Stripe s(2, 1, 64);
    s.fillBlock(0, 0x0F);
    s.fillBlock(1, 0xF1);
    ASSERT_EQ(kernelsOf(recordOf(CodecId::xorParity)).encode(2, 64, s.data(), s.parity()), 0);
    // 0x0F ^ 0xF1 = 0xFE.
    EXPECT_EQ(s.contents(2), std::vector<uint8_t>(64, 0xFE));
}

TEST(XorCodec, ChunkShorterThanAUnitWritesNothing) {
    Stripe s(3, 1, 64);
    DecodeContext ctx;
    const ZorvEcParam p = withLosses(s.param(64), {1});
    const DecodeKernel kernel = kernelsOf(recordOf(CodecId::xorParity)).prepareDecode(&ctx, &p);
    ASSERT_NE(kernel, nullptr);
    const auto before = s.snapshot();
    for (uint32_t bytes = 0; bytes < 64; ++bytes) kernel(&ctx, 3, bytes, s.data(), s.parity());
    EXPECT_EQ(s.snapshot(), before);
}

TEST(SingleLoss, EveryKernelRebuildsItsBlockAndWritesOneUnit) {
    for (uint32_t k = 2; k <= 6; ++k) {
        const CodecOps& codec = *singleLossTable[k];
        EXPECT_EQ(codec.name, "qrs_" + std::to_string(k) + "_1");
        Stripe s(k, 1, 128, 40 + k);  // a second unit that must stay untouched
        ASSERT_EQ(kernelsOf(codec).encode(k, 64, s.data(), s.parity()), 0);
        const auto encoded = s.snapshot();
        for (std::size_t j = 0; j < 64; ++j) ASSERT_EQ(s.block(k)[j], xorOf(s, k)[j]);
        for (uint32_t lost = 0; lost <= k; ++lost) {
            const ZorvEcParam p = withLosses(s.param(64), {lost});
            const DecodeKernel kernel = kernelsOf(codec).prepareDecode(nullptr, &p);
            ASSERT_NE(kernel, nullptr);
            // Only the first 64 bytes are damaged, because the kernel is asked for 64; the rest
            // must still match the snapshot.
            std::memset(s.block(lost), 0xC3, 64);
            kernel(nullptr, k, 64, s.data(), s.parity());
            EXPECT_EQ(s.snapshot(), encoded) << "k " << k << " lost " << lost;
        }
    }
}

TEST(SingleLoss, SameBytesAsTheGeneralPath) {
    Stripe one(6, 1, 64, 9), general(6, 1, 64, 9);
    ZorvEcParam p = one.param(64);
    ASSERT_EQ(ZorvEcEncode(one.data(), one.parity(), &p), 0);
    ASSERT_EQ(ZorvEcEncode(general.data(), general.parity(), &p), 0);
    const ZorvEcParam q = withLosses(p, {3});
    one.fillBlock(3, 0);
    ASSERT_EQ(ZorvEcDecode(one.data(), one.parity(), &q), 0);  // one unit: single-loss path
    DecodeContext ctx;
    general.fillBlock(3, 0);
    // Equal seeds give both stripes the same content, so the two decode paths must agree. The
    // context filled by prepareDecode has to be the one handed to the kernel.
    kernelsOf(recordOf(CodecId::xorParity)).prepareDecode(&ctx, &q)(&ctx, 6, 64, general.data(), general.parity());
    EXPECT_EQ(one.snapshot(), general.snapshot());
}

}  // namespace
}  // namespace zorv

// The checksum of an XOR of units from the units' checksums, judged by the
// bit-serial reference over the XOR's own bytes.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "crc/crc32c_of_xor.h"
#include "support/crc_reference.h"

namespace {

using zorv::test::crc32cBitSerial;

uint32_t reference(uint32_t seed, const uint8_t* p, uint64_t n) { return crc32cBitSerial(seed, p, n); }

// A small zero buffer, so that longer runs of zeros take several pieces.
constexpr std::array<uint8_t, 64> kZeros{};

TEST(CrcOfXor, ZerosInPiecesEqualZerosAtOnce) {
    for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x1234ABCDu})
        for (uint64_t n : {0u, 1u, 63u, 64u, 65u, 200u, 4096u}) {
            const std::vector<uint8_t> zeros(n, 0);
            EXPECT_EQ(zorv::crc::crcOfZeros(reference, seed, n, kZeros.data(), kZeros.size()),
                      reference(seed, zeros.data(), n))
                << "seed " << seed << ", " << n << " bytes";
        }
}

// Odd and even counts (the zeros' CRC comes in only for even ones), from one
// unit to five, at lengths that are and are not multiples of the buffer.
TEST(CrcOfXor, EqualsTheCrcOfTheXorForEveryCount) {
    std::mt19937 rng(7);
    for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x9E3779B9u})
        for (uint64_t n : {1u, 100u, 512u, 4096u}) {
            const uint32_t zeroUnit = zorv::crc::crcOfZeros(reference, seed, n, kZeros.data(), kZeros.size());
            std::vector<uint8_t> sum(n, 0);
            uint32_t xorOfCrcs = 0;
            for (uint32_t count = 1; count <= 5; ++count) {
                std::vector<uint8_t> unit(n);
                for (auto& b : unit) b = static_cast<uint8_t>(rng());
                for (uint64_t i = 0; i < n; ++i) sum[i] ^= unit[i];
                xorOfCrcs ^= reference(seed, unit.data(), n);
                EXPECT_EQ(zorv::crc::crcOfXor(xorOfCrcs, count, zeroUnit), reference(seed, sum.data(), n))
                    << "seed " << seed << ", " << n << " bytes, " << count << " units";
            }
        }
}

}  // namespace

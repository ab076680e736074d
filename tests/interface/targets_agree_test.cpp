// Every target this processor runs writes the very bytes the portable target
// writes: the parity of every served geometry, its rebuilt blocks, its
// updated parity and both checksums. The library's calls reach the target in
// use, so the test switches it, as only a test may.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interface/registry.h"
#include "interface/targets.h"
#include "support/stripe.h"

namespace zorv {
namespace {

using test::Stripe;
using test::withLosses;

struct Target {
    const char* name;
    const TargetKernels* kernels;
};

std::vector<Target> runnableTargets() {
    TargetChoice all[8];
    const std::size_t n = platformTargets(all, 8);
    std::vector<Target> runnable;
    for (std::size_t i = 0; i < n; ++i)
        if (all[i].supported) runnable.push_back({all[i].name, all[i].kernels});
    return runnable;
}

// Runs f with the library on target t.
template <class F>
auto onTarget(const TargetKernels* t, F f) {
    const TargetKernels* const chosen = activeKernels;
    activeKernels = t;
    auto result = f();
    activeKernels = chosen;
    return result;
}

struct Geometry {
    uint32_t type, m, k;
};

std::vector<Geometry> servedGeometries() {
    std::vector<Geometry> all;
    for (uint32_t type = 0; type < kCodeTypes; ++type)
        for (uint32_t m = 1; m <= kMaxParityBlocks; ++m)
            for (uint32_t k = 0; k <= kMaxDataBlocks; ++k)
                if (findCodec(type, m, k) != nullptr) all.push_back({type, m, k});
    return all;
}

// What one target writes for a geometry: the parity of random data, every
// stripe after losing a block and after losing the last m blocks (rebuilt),
// and the parity after an update of the middle data block.
std::vector<std::vector<uint8_t>> writtenBy(const Geometry& g) {
    const uint32_t packet = g.type == 1 ? 4096 : 64;
    const uint32_t blockSize = g.type == 1 ? 2 * packet : 3 * packet + 2 * 1024;
    Stripe s(g.k, g.m, blockSize, 7 * g.k + g.m);
    const ZorvEcParam p = s.param(packet, g.type);
    std::vector<std::vector<uint8_t>> out;
    EXPECT_EQ(ZorvEcEncode(s.data(), s.parity(), &p), 0);
    for (uint32_t b = g.k; b < s.blocks(); ++b) out.push_back(s.contents(b));
    std::vector<std::vector<uint32_t>> patterns;
    for (uint32_t b = 0; b < s.blocks(); ++b) patterns.push_back({b});
    std::vector<uint32_t> last;
    for (uint32_t b = s.blocks() - g.m; b < s.blocks(); ++b) last.push_back(b);
    patterns.push_back(last);
    for (const auto& lost : patterns) {
        for (uint32_t b : lost) s.fillBlock(b, 0xEE);
        const ZorvEcParam q = withLosses(p, lost);
        const int32_t rc = ZorvEcDecode(s.data(), s.parity(), &q);
        out.push_back({static_cast<uint8_t>(rc)});
        for (uint32_t b : lost) out.push_back(s.contents(b));
    }
    std::vector<uint8_t> delta(blockSize);
    std::mt19937 rng(g.k);
    for (auto& x : delta) x = static_cast<uint8_t>(rng());
    EXPECT_EQ(ZorvEcUpdate(g.k / 2, delta.data(), s.parity(), &p), 0);
    for (uint32_t b = g.k; b < s.blocks(); ++b) out.push_back(s.contents(b));
    return out;
}

TEST(TargetsAgree, EveryGeometryWritesThePortableBytes) {
    const std::vector<Target> targets = runnableTargets();
    ASSERT_STREQ(targets.front().name, "portable");
    for (const Geometry& g : servedGeometries()) {
        const auto reference = onTarget(targets.front().kernels, [&] { return writtenBy(g); });
        for (std::size_t i = 1; i < targets.size(); ++i) {
            const auto written = onTarget(targets[i].kernels, [&] { return writtenBy(g); });
            EXPECT_TRUE(written == reference) << targets[i].name << ": " << g.k << "+" << g.m << " type " << g.type;
        }
    }
}

TEST(TargetsAgree, ChecksumsOfEveryLengthAndAlignment) {
    const std::vector<Target> targets = runnableTargets();
    std::vector<uint8_t> buf(70000);
    std::mt19937 rng(11);
    for (auto& x : buf) x = static_cast<uint8_t>(rng());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < 300; ++n) lengths.push_back(n);
    for (std::size_t n : {383u, 384u, 1023u, 3072u, 3073u, 4096u, 9217u, 65536u, 69999u}) lengths.push_back(n);
    for (std::size_t offset : {0u, 1u, 7u}) {
        for (std::size_t n : lengths) {
            if (offset + n > buf.size()) continue;
            const uint8_t* p = buf.data() + offset;
            const uint32_t crc32 = onTarget(targets.front().kernels, [&] { return ZorvCrc32c(0x12345678u, p, n); });
            const uint16_t crc16 = onTarget(targets.front().kernels, [&] { return ZorvCrc16T10Dif(0x1D0F, p, n); });
            for (std::size_t i = 1; i < targets.size(); ++i) {
                EXPECT_EQ(onTarget(targets[i].kernels, [&] { return ZorvCrc32c(0x12345678u, p, n); }), crc32)
                    << targets[i].name << " " << n << " at " << offset;
                EXPECT_EQ(onTarget(targets[i].kernels, [&] { return ZorvCrc16T10Dif(0x1D0F, p, n); }), crc16)
                    << targets[i].name << " " << n << " at " << offset;
            }
        }
    }
}

}  // namespace
}  // namespace zorv

// Differential: a random geometry of the registry, random data, encode, then
// up to m random blocks erased with garbage, decode, and the original bytes
// must come back. The locally repairable code also meets the patterns it does
// not serve: those must return 1 and write nothing.
#include <array>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "zorv.h"

namespace {

using zorv::fuzz::FuzzInput;
using zorv::fuzz::require;

struct Geometry {
    uint32_t codeType, parityNum, dataNum;
};

// Every (codeType, parityNum, dataNum) with a codec.
std::vector<Geometry> registryGeometries() {
    std::vector<Geometry> g;
    for (uint32_t type = 0; type < 2; ++type) {
        for (uint32_t k = 2; k <= 25; ++k) g.push_back({type, 1, k});
        for (uint32_t k = 2; k <= 25; ++k) g.push_back({type, 2, k});
        for (uint32_t k = 2; k <= 25; ++k) g.push_back({type, 3, k});
        g.push_back({type, 3, 28});
        for (uint32_t k = 2; k <= 25; ++k) g.push_back({type, 4, k});
    }
    g.push_back({2, 3, 6});
    return g;
}

const std::vector<Geometry> kGeometries = registryGeometries();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const Geometry g = kGeometries[in.byte() % kGeometries.size()];
    const bool viaLrc = g.dataNum == 28 && (in.byte() & 1);
    const uint32_t packet = g.codeType == 1 ? 4096 : 64 * (1 + in.byte() % 4);
    const uint32_t blockSize = packet * (1 + in.byte() % 3);
    const uint32_t n = g.dataNum + g.parityNum;

    std::vector<std::vector<uint8_t>> blocks(n, std::vector<uint8_t>(blockSize));
    uint32_t state = in.u32() | 1;
    for (auto& b : blocks)
        for (auto& x : b) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            x = static_cast<uint8_t>(state);
        }
    std::vector<uint8_t*> ptrs;
    for (auto& b : blocks) ptrs.push_back(b.data());

    ZorvEcParam ec{};
    ec.dataNum = g.dataNum;
    ec.parityNum = g.parityNum;
    ec.packetSize = packet;
    ec.blockSize = blockSize;
    ec.codeType = g.codeType;
    ZorvLrcParam lp{};
    lp.dataNum = 28;
    lp.globalParityNum = 2;
    lp.localParityNum = 1;
    lp.packetSize = packet;
    lp.blockSize = blockSize;
    lp.codeType = g.codeType;

    int32_t rc = viaLrc ? ZorvLrcEncode(ptrs.data(), ptrs.data() + g.dataNum, &lp)
                        : ZorvEcEncode(ptrs.data(), ptrs.data() + g.dataNum, &ec);
    if (rc == 1) return 0;  // not served by this build
    require(rc == 0);
    const auto encoded = blocks;

    // Up to m distinct lost blocks, in the input's order.
    uint32_t lossNum = 1 + in.byte() % g.parityNum;
    std::array<uint32_t, 6> lost{};
    uint32_t count = 0;
    for (uint32_t tries = 0; count < lossNum && tries < 16; ++tries) {
        const uint32_t idx = in.byte() % n;
        bool seen = false;
        for (uint32_t i = 0; i < count; ++i) seen |= lost[i] == idx;
        if (!seen) lost[count++] = idx;
    }
    lossNum = count;
    const uint8_t garbage = in.byte();
    for (uint32_t i = 0; i < lossNum; ++i) std::memset(ptrs[lost[i]], garbage + i, blockSize);
    const auto damaged = blocks;

    ec.lossNum = lp.lossNum = lossNum;
    std::memcpy(ec.lossIndex, lost.data(), sizeof ec.lossIndex);
    std::memcpy(lp.lossIndex, lost.data(), sizeof lp.lossIndex);
    rc = viaLrc ? ZorvLrcDecode(ptrs.data(), ptrs.data() + g.dataNum, &lp)
                : ZorvEcDecode(ptrs.data(), ptrs.data() + g.dataNum, &ec);
    if (rc == 1) {
        // Only the 28 + 2 + 1 code leaves patterns unserved, and only of three blocks.
        require(g.dataNum == 28 && lossNum == 3);
        require(blocks == damaged);
        return 0;
    }
    require(rc == 0);
    require(blocks == encoded);
    return 0;
}

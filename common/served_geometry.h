// Which stripe geometries the linked libzorv serves, asked of the library
// itself: an encode of one packet per block succeeds exactly for the
// geometries it has a codec for. Shared by the programs built over zorv.h
// (the zorv tool, the Ceph plugin); each words the answer its own way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorv.h"

namespace zorv_served {

inline constexpr uint32_t kMaxBlocks = 32;  // 28 data + 4 parity at most
inline constexpr uint32_t kMaxCodeType = 2;

// The smallest packet a code type accepts; packet sizes go by this step.
constexpr uint32_t packetStep(uint32_t codeType) { return codeType == 1 ? 4096 : 64; }

// Whether the library encodes k data and m parity blocks of this code type.
inline bool geometryServed(uint32_t k, uint32_t m, uint32_t codeType) {
    if (k == 0 || m == 0 || k > kMaxBlocks || m > kMaxBlocks || k + m > kMaxBlocks || codeType > kMaxCodeType)
        return false;
    const uint32_t packet = packetStep(codeType);
    std::vector<uint8_t> memory(std::size_t{k + m} * packet);
    uint8_t* blocks[kMaxBlocks] = {};
    for (uint32_t i = 0; i < k + m; ++i) blocks[i] = memory.data() + std::size_t{i} * packet;
    ZorvEcParam p{};
    p.dataNum = k;
    p.parityNum = m;
    p.packetSize = packet;
    p.blockSize = packet;
    p.codeType = codeType;
    return ZorvEcEncode(blocks, blocks + k, &p) == 0;
}

// A run of consecutive data counts, first..last.
struct DataRun {
    uint32_t first;
    uint32_t last;
};

// The data counts served with m parities of this code type, as runs.
inline std::vector<DataRun> servedDataCounts(uint32_t m, uint32_t codeType) {
    std::vector<DataRun> runs;
    for (uint32_t k = 1; k + m <= kMaxBlocks; ++k) {
        if (!geometryServed(k, m, codeType)) continue;
        if (!runs.empty() && runs.back().last + 1 == k)
            runs.back().last = k;
        else
            runs.push_back({k, k});
    }
    return runs;
}

// "2-7,9-11,28": the runs, separated by commas.
inline std::string describeRuns(const std::vector<DataRun>& runs) {
    std::string out;
    for (const DataRun& r : runs) {
        if (!out.empty()) out += ",";
        out += std::to_string(r.first);
        if (r.last > r.first) out.append("-").append(std::to_string(r.last));
    }
    return out;
}

}  // namespace zorv_served

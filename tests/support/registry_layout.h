// The codec registry as published: which record serves each (code type,
// parity count, data count). Written out here, apart from the library's own
// placement, so that the registry test compares two independent copies; the
// benchmark reads it to name the codec of each geometry it measures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::test {

struct RegistryRange {
    uint32_t codeType;
    uint32_t parityNum;
    uint32_t firstData;
    uint32_t lastData;
    const char* record;
};

inline constexpr RegistryRange kRegistryLayout[] = {
    {0, 1, 2, 25, "qrs_1"},
    {0, 2, 2, 2, "qec_vecotr_2_2"},
    {0, 2, 3, 3, "qrs_short_2"},
    {0, 2, 4, 4, "qrs_4_2"},
    {0, 2, 5, 5, "qrs_short_2"},
    {0, 2, 6, 6, "qec_vecotr_6_2"},
    {0, 2, 7, 7, "qrs_short_2"},
    {0, 2, 8, 8, "qrs_8_2"},
    {0, 2, 9, 11, "qrs_short_2"},
    {0, 2, 12, 25, "qrs_2"},
    {0, 3, 2, 7, "qrs_short_3"},
    {0, 3, 8, 8, "qrs_8_3"},
    {0, 3, 9, 11, "qrs_short_3"},
    {0, 3, 12, 12, "qec_vecotr_12_3"},
    {0, 3, 13, 19, "qrs_3"},
    {0, 3, 20, 20, "qec_vecotr_20_3"},
    {0, 3, 21, 25, "qrs_3"},
    {0, 3, 28, 28, "qlrc_28_2_1"},
    {0, 4, 2, 11, "qrs_short_4"},
    {0, 4, 12, 24, "qrs_4"},
    {0, 4, 25, 25, "qrs_25_4"},
    {1, 1, 2, 25, "qrs_1"},
    {1, 2, 2, 2, "qec_vecotr_2_2"},
    {1, 2, 3, 3, "qrs_short_2"},
    {1, 2, 4, 4, "qrs_4_2"},
    {1, 2, 5, 5, "qrs_short_2"},
    {1, 2, 6, 6, "qec_vecotr_6_2"},
    {1, 2, 7, 7, "qrs_short_2"},
    {1, 2, 8, 8, "qec_vector_8_2"},
    {1, 2, 9, 10, "qrs_short_2"},
    {1, 2, 11, 25, "qrs_2"},
    {1, 3, 2, 7, "qrs_short_3"},
    {1, 3, 8, 8, "qec_vector_8_3"},
    {1, 3, 9, 11, "qrs_short_3"},
    {1, 3, 12, 12, "qec_vecotr_12_3"},
    {1, 3, 13, 19, "qrs_3"},
    {1, 3, 20, 20, "qec_vecotr_20_3"},
    {1, 3, 21, 25, "qrs_3"},
    {1, 3, 28, 28, "qlrc_28_2_1"},
    {1, 4, 2, 11, "qrs_short_4"},
    {1, 4, 12, 24, "qrs_4"},
    {1, 4, 25, 25, "qrs_25_4"},
    {2, 3, 6, 6, "qec_vector_6_3"},
};

// The record at a position, or null where the registry is empty.
constexpr const char* registeredRecord(uint32_t codeType, uint32_t parityNum, uint32_t dataNum) {
    for (const RegistryRange& r : kRegistryLayout)
        if (r.codeType == codeType && r.parityNum == parityNum && dataNum >= r.firstData && dataNum <= r.lastData)
            return r.record;
    return nullptr;
}

// One geometry the registry serves, with the record that serves it.
struct ServedGeometry {
    uint32_t codeType, k, m;
    const char* record;
};

inline std::vector<ServedGeometry> everyServedGeometry() {
    std::vector<ServedGeometry> out;
    for (const RegistryRange& r : kRegistryLayout)
        for (uint32_t k = r.firstData; k <= r.lastData; ++k) out.push_back({r.codeType, k, r.parityNum, r.record});
    return out;
}

// "qrs_4_2 4+2 type 0": for the messages of a test that runs them all.
inline std::string nameOf(const ServedGeometry& g) {
    return std::string(g.record) + " " + std::to_string(g.k) + "+" + std::to_string(g.m) + " type " +
           std::to_string(g.codeType);
}

}  // namespace zorv::test

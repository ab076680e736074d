// Scalar reference for the generic Reed-Solomon tests: where each record
// serves, and the codes' defining equations multiplied out byte by byte with
// gfMul11D, independently of the kernels and of the coefficient rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gf/gf_tables.h"

namespace zorv::test {

// The record that serves (codeType, m, k) among the six generic ones, or "".
inline std::string genericRecordFor(uint32_t type, uint32_t m, uint32_t k) {
    if (type > 1) return "";
    switch (m) {
        case 2:
            if (k == 3 || k == 5 || k == 7 || k == 9 || k == 10 || (k == 11 && type == 0)) return "qrs_short_2";
            if (k >= (type == 0 ? 12u : 11u) && k <= 25) return "qrs_2";
            return "";
        case 3:
            if ((k >= 2 && k <= 7) || (k >= 9 && k <= 11)) return "qrs_short_3";
            if ((k >= 13 && k <= 19) || (k >= 21 && k <= 25)) return "qrs_3";
            return "";
        case 4:
            if (k >= 2 && k <= 11) return "qrs_short_4";
            if (k >= 12 && k <= 24) return "qrs_4";
            return "";
        default: return "";
    }
}

inline bool isShortRecord(const std::string& name) { return name.rfind("qrs_short_", 0) == 0; }

struct Geometry {
    uint32_t type, m, k;
    std::string record;
};

// Every (codeType, m, k) a generic record serves.
inline std::vector<Geometry> genericGeometries() {
    std::vector<Geometry> all;
    for (uint32_t type = 0; type < 2; ++type)
        for (uint32_t m = 2; m <= 4; ++m)
            for (uint32_t k = 0; k <= 28; ++k)
                if (std::string r = genericRecordFor(type, m, k); !r.empty()) all.push_back({type, m, k, r});
    return all;
}

inline uint8_t gfPower(uint8_t base, uint32_t e) {
    uint8_t r = 1;
    for (uint32_t i = 0; i < e; ++i) r = gfMul11D(r, base);
    return r;
}

// Check row r at block b: short code g_r^i on the data, P0 in row 0 only, Pr
// in row r only; extended code x(b)^r with x(Di) = 2^i, x(P0) = 0,
// x(Pr) = 2^(k+r-1) and 0^0 = 1.
inline uint8_t checkWeight(bool shortCode, uint32_t k, uint32_t r, uint32_t b) {
    if (shortCode) {
        if (b < k) return gfPower(gfPower(2, r), b);
        return b - k == r ? 1 : 0;
    }
    if (b == k) return r == 0 ? 1 : 0;
    const uint32_t position = b < k ? b : b - 1;
    return gfPower(gfPower(2, position), r);
}

// Whether every byte position of the k + m blocks satisfies all m check rows.
inline bool satisfiesChecks(bool shortCode, uint32_t k, uint32_t m, const uint8_t* const* blocks, std::size_t bytes) {
    for (uint32_t r = 0; r < m; ++r) {
        uint8_t weight[32];
        for (uint32_t b = 0; b < k + m; ++b) weight[b] = checkWeight(shortCode, k, r, b);
        for (std::size_t t = 0; t < bytes; ++t) {
            uint8_t sum = 0;
            for (uint32_t b = 0; b < k + m; ++b) sum ^= gfMul11D(weight[b], blocks[b][t]);
            if (sum != 0) return false;
        }
    }
    return true;
}

}  // namespace zorv::test

// Compile-time construction of the XOR network of one vector-code routine.
//
// A routine is named by the set of blocks it writes (its loss pattern; encode
// is the loss of every parity). It reads every surviving data block and, per
// lost data block, one surviving parity, the lowest-numbered first. The lost
// data are the solution of the selected parity equations, written over GF(4)
// as a 2t x 2t system and solved by Gauss-Jordan; lost parities follow from
// the completed data. The resulting linear map from the source sub-vectors to
// the output sub-vectors is then turned into a short XOR program by greedy
// sharing of the most frequent pair of terms.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "codecs/vector/gf4.h"

namespace zorv::vector {

using gf4::Elem;
using gf4::Mat2;

inline constexpr uint32_t kMaxData = 8;
inline constexpr uint32_t kMaxParity = 3;

// P0 is the XOR of the data; coef[j][i] is C(j, i), the coefficient of data
// block i in parity j (row 0 holds the identity).
struct VectorCode {
    uint32_t k;
    uint32_t m;
    std::array<std::array<Mat2, kMaxData>, kMaxParity> coef;

    constexpr uint32_t blocks() const { return k + m; }
};

constexpr VectorCode makeCode(uint32_t k, uint32_t m, const std::array<Mat2, kMaxData>& c1,
                              const std::array<Mat2, kMaxData>& c2 = {}) {
    VectorCode code{k, m, {}};
    for (uint32_t i = 0; i < k; ++i) code.coef[0][i] = gf4::kIdentity;
    code.coef[1] = c1;
    code.coef[2] = c2;
    return code;
}

// Parity j of the code, written per sub-vector: row r lists, for data block i,
// the input sub-vectors as the 4-bit mask rows[r][i].
using SubVectorRows = std::array<std::array<uint8_t, kMaxData>, 4>;

constexpr SubVectorRows subVectorRows(const VectorCode& code, uint32_t j) {
    SubVectorRows rows{};
    for (uint32_t i = 0; i < code.k; ++i) {
        const gf4::BitMat b = gf4::bitForm(code.coef[j][i]);
        for (uint32_t r = 0; r < 4; ++r) rows[r][i] = b[r];
    }
    return rows;
}

inline constexpr uint32_t kMaxSources = 8;
inline constexpr uint32_t kMaxOutputs = 3;
inline constexpr uint32_t kMaxRows = 4 * kMaxOutputs;
inline constexpr uint32_t kMaxOps = 224;
inline constexpr uint32_t kMaxVars = 4 * kMaxSources + kMaxOps;

struct XorOp {
    uint8_t a;
    uint8_t b;
};

// Variables 0 .. 4*sourceCount-1 are the source sub-vectors (4*s + c for
// sub-vector c of source s); op t defines variable 4*sourceCount + t as the
// XOR of two earlier ones; output sub-vector r of output o is rowVar[4*o + r].
struct Network {
    uint32_t sourceCount = 0;
    std::array<uint8_t, kMaxSources> sources{};
    uint32_t outputCount = 0;
    std::array<uint8_t, kMaxOutputs> outputs{};
    uint32_t opCount = 0;
    std::array<XorOp, kMaxOps> ops{};
    std::array<uint8_t, kMaxRows> rowVar{};
    bool solvable = false;

    constexpr uint32_t inputCount() const { return 4 * sourceCount; }
    constexpr uint32_t varCount() const { return inputCount() + opCount; }
};

// Output sub-vector rows as masks over the source sub-vectors.
struct LinearMap {
    uint32_t sourceCount = 0;
    std::array<uint8_t, kMaxSources> sources{};
    uint32_t outputCount = 0;
    std::array<uint8_t, kMaxOutputs> outputs{};
    std::array<uint64_t, kMaxRows> rows{};
    bool solvable = false;
};

namespace detail {

inline constexpr uint32_t kMaxSymbols = 2 * kMaxSources;

// Two GF(4) symbols (X, Y) of one block as combinations of the source symbols.
using SymbolMap = std::array<std::array<Elem, kMaxSymbols>, 2>;

constexpr SymbolMap apply(const Mat2& c, const SymbolMap& in) {
    SymbolMap out{};
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t col = 0; col < kMaxSymbols; ++col)
            out[s][col] = gf4::mul(c.g[s][0], in[0][col]) ^ gf4::mul(c.g[s][1], in[1][col]);
    return out;
}

constexpr void accumulate(SymbolMap& acc, const SymbolMap& term) {
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t col = 0; col < kMaxSymbols; ++col) acc[s][col] ^= term[s][col];
}

}  // namespace detail

constexpr LinearMap linearMapOf(const VectorCode& code, uint32_t lostMask) {
    using detail::kMaxSymbols;
    using detail::SymbolMap;
    LinearMap map{};
    const uint32_t k = code.k;

    uint32_t lostData[kMaxParity]{};
    uint32_t t = 0;
    for (uint32_t i = 0; i < k; ++i)
        if (lostMask >> i & 1u) lostData[t++] = i;
    uint32_t selected[kMaxParity]{};
    uint32_t chosen = 0;
    for (uint32_t j = 0; j < code.m && chosen < t; ++j)
        if (!(lostMask >> (k + j) & 1u)) selected[chosen++] = j;
    if (chosen < t) return map;

    int sourceOf[kMaxData + kMaxParity]{};
    for (int& s : sourceOf) s = -1;
    for (uint32_t i = 0; i < k; ++i)
        if (!(lostMask >> i & 1u)) {
            sourceOf[i] = static_cast<int>(map.sourceCount);
            map.sources[map.sourceCount++] = static_cast<uint8_t>(i);
        }
    for (uint32_t q = 0; q < t; ++q) {
        sourceOf[k + selected[q]] = static_cast<int>(map.sourceCount);
        map.sources[map.sourceCount++] = static_cast<uint8_t>(k + selected[q]);
    }

    // [A | R]: A holds C(j, a) for the lost data, R the right-hand side
    // Pj + sum of C(j, i) Di over the surviving data, in source symbols.
    constexpr uint32_t kCols = 2 * kMaxParity + kMaxSymbols;
    Elem aug[2 * kMaxParity][kCols]{};
    const uint32_t n2 = 2 * t;
    for (uint32_t q = 0; q < t; ++q) {
        const uint32_t j = selected[q];
        for (uint32_t s = 0; s < 2; ++s) {
            Elem* row = aug[2 * q + s];
            for (uint32_t p = 0; p < t; ++p)
                for (uint32_t c = 0; c < 2; ++c) row[2 * p + c] = code.coef[j][lostData[p]].g[s][c];
            row[n2 + 2 * sourceOf[k + j] + s] = 1;
            for (uint32_t i = 0; i < k; ++i)
                if (sourceOf[i] >= 0)
                    for (uint32_t c = 0; c < 2; ++c) row[n2 + 2 * sourceOf[i] + c] = code.coef[j][i].g[s][c];
        }
    }
    for (uint32_t col = 0; col < n2; ++col) {
        uint32_t pivot = col;
        while (pivot < n2 && aug[pivot][col] == 0) ++pivot;
        if (pivot == n2) return map;  // singular: the code would not be MDS
        for (uint32_t c = 0; c < kCols; ++c) {
            const Elem tmp = aug[col][c];
            aug[col][c] = aug[pivot][c];
            aug[pivot][c] = tmp;
        }
        const Elem scale = gf4::inverse(aug[col][col]);
        for (uint32_t c = 0; c < kCols; ++c) aug[col][c] = gf4::mul(scale, aug[col][c]);
        for (uint32_t r = 0; r < n2; ++r) {
            const Elem f = aug[r][col];
            if (r == col || f == 0) continue;
            for (uint32_t c = 0; c < kCols; ++c) aug[r][c] ^= gf4::mul(f, aug[col][c]);
        }
    }

    SymbolMap dataMap[kMaxData]{};
    for (uint32_t i = 0; i < k; ++i)
        if (sourceOf[i] >= 0) {
            dataMap[i][0][2 * sourceOf[i]] = 1;
            dataMap[i][1][2 * sourceOf[i] + 1] = 1;
        }
    for (uint32_t p = 0; p < t; ++p)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t col = 0; col < kMaxSymbols; ++col) dataMap[lostData[p]][s][col] = aug[2 * p + s][n2 + col];

    for (uint32_t b = 0; b < code.blocks(); ++b) {
        if (!(lostMask >> b & 1u)) continue;
        SymbolMap out{};
        if (b < k) {
            out = dataMap[b];
        } else {
            for (uint32_t i = 0; i < k; ++i) detail::accumulate(out, detail::apply(code.coef[b - k][i], dataMap[i]));
        }
        // Symbol s, plane p of the output is row 4o + 2s + p; source symbol
        // col is sub-vectors 2*col and 2*col + 1 of the source list.
        for (uint32_t r = 0; r < 4; ++r) {
            uint64_t mask = 0;
            for (uint32_t col = 0; col < kMaxSymbols; ++col)
                mask |= uint64_t{gf4::elemRow(out[r / 2][col], r % 2)} << (2 * col);
            map.rows[4 * map.outputCount + r] = mask;
        }
        map.outputs[map.outputCount++] = static_cast<uint8_t>(b);
    }
    map.solvable = true;
    return map;
}

// Greedy sharing: while two variables occur together in two or more output
// rows, define their XOR once and use it in all of them; then each row is
// the chain of what remains.
constexpr Network networkOf(const LinearMap& map) {
    Network net{};
    net.sourceCount = map.sourceCount;
    net.sources = map.sources;
    net.outputCount = map.outputCount;
    net.outputs = map.outputs;
    net.solvable = map.solvable;
    if (!map.solvable) return net;

    const uint32_t rowCount = 4 * map.outputCount;
    std::array<uint16_t, kMaxVars> rowsOf{};  // rows in which each variable occurs
    for (uint32_t r = 0; r < rowCount; ++r)
        for (uint32_t v = 0; v < 64; ++v)
            if (map.rows[r] >> v & 1u) rowsOf[v] = static_cast<uint16_t>(rowsOf[v] | 1u << r);
    uint32_t vars = net.inputCount();

    auto define = [&](uint32_t a, uint32_t b) -> uint32_t {
        if (net.opCount == kMaxOps) {
            net.solvable = false;
            return 0;
        }
        net.ops[net.opCount++] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
        return vars++;
    };

    for (;;) {
        int best = 1;
        uint32_t bestA = 0, bestB = 0;
        for (uint32_t a = 0; a < vars; ++a) {
            if (std::popcount(rowsOf[a]) <= best) continue;
            for (uint32_t b = a + 1; b < vars; ++b) {
                const int shared = std::popcount(static_cast<uint16_t>(rowsOf[a] & rowsOf[b]));
                if (shared > best) {
                    best = shared;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        if (best == 1) break;
        const uint16_t both = rowsOf[bestA] & rowsOf[bestB];
        const uint32_t v = define(bestA, bestB);
        if (!net.solvable) return net;
        rowsOf[v] = both;
        rowsOf[bestA] = static_cast<uint16_t>(rowsOf[bestA] & ~both);
        rowsOf[bestB] = static_cast<uint16_t>(rowsOf[bestB] & ~both);
    }

    for (uint32_t r = 0; r < rowCount; ++r) {
        uint32_t acc = kMaxVars;
        for (uint32_t v = 0; v < vars; ++v) {
            if (!(rowsOf[v] >> r & 1u)) continue;
            acc = acc == kMaxVars ? v : define(acc, v);
            if (!net.solvable) return net;
        }
        if (acc == kMaxVars) {  // an all-zero row: no invertible code has one
            net.solvable = false;
            return net;
        }
        net.rowVar[r] = static_cast<uint8_t>(acc);
    }
    return net;
}

constexpr Network networkOf(const VectorCode& code, uint32_t lostMask) {
    return networkOf(linearMapOf(code, lostMask));
}

// The update of data block i: a change of it alone changes parity j by
// C(j, i) times the change. Source 0 is the change, sources 1 .. m the
// parities (their block numbers); each parity sub-vector takes itself and
// the change's sub-vectors of its row of C(j, i).
constexpr LinearMap updateMapOf(const VectorCode& code, uint32_t i) {
    LinearMap map{};
    map.sourceCount = 1 + code.m;
    map.outputCount = code.m;
    for (uint32_t j = 0; j < code.m; ++j) {
        map.sources[1 + j] = static_cast<uint8_t>(code.k + j);
        map.outputs[j] = static_cast<uint8_t>(code.k + j);
        const gf4::BitMat b = gf4::bitForm(code.coef[j][i]);
        for (uint32_t r = 0; r < 4; ++r) map.rows[4 * j + r] = b[r] | uint64_t{1} << (4 * (1 + j) + r);
    }
    map.solvable = i < code.k;
    return map;
}

constexpr uint32_t blockBit(uint32_t b) { return 1u << b; }
constexpr uint32_t allParities(const VectorCode& code) { return ((1u << code.m) - 1u) << code.k; }

}  // namespace zorv::vector

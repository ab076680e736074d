// The table-driven decoding scheme shared by the fixed-geometry codecs: the
// inverse of every loss pattern is built at load, one cell per ascending tuple
// of lost indices, and a decode only copies a cell and runs one pass.
//
// Also the vector arithmetic their kernels share: compile-time nibble tables
// of constant coefficients, split-nibble products on a few vectors at a time
// whose nibble split is shared by every coefficient, and the kernels that do
// not depend on the code's coefficients.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "gf/gf_tables.h"
#include "gf/gf_vec.h"
#include "gf/lifecycle.h"
#include "interface/codec.h"
#include "simd/hints.h"
#include "simd/unit.h"

namespace zorv::table_scheme {

using simd::Vec;

// --- compile-time loops -----------------------------------------------------

template <class F, std::size_t... I>
[[gnu::always_inline]] inline void unrollSequence(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}

// f(integral_constant<0>), ..., f(integral_constant<N-1>), all inline.
template <std::size_t N, class F>
[[gnu::always_inline]] inline void unroll(F&& f) {
    unrollSequence(f, std::make_index_sequence<N>{});
}

// The same pointer, opaque to the optimiser: loads through it stay in the loop
// beside their use instead of being hoisted out, where two registers per
// coefficient would not fit and spill.
template <class T>
[[gnu::always_inline]] inline const T* keepLoadsInLoop(const T* p) {
    __asm__("" : "+r"(p));
    return p;
}

// --- coefficient nibble tables ----------------------------------------------

// The two 16-entry tables of one constant c: c*j and c*(j << 4).
struct alignas(16) NibbleTables {
    uint8_t low[16];
    uint8_t high[16];
};

constexpr NibbleTables nibbleTablesOf(uint8_t c, uint8_t lowPoly) {
    NibbleTables t{};
    for (unsigned j = 0; j < 16; ++j) {
        t.low[j] = gfProduct(c, static_cast<uint8_t>(j), lowPoly);
        t.high[j] = gfProduct(c, static_cast<uint8_t>(j << 4), lowPoly);
    }
    return t;
}

[[gnu::always_inline]] inline NibbleMul loadMul(const NibbleTables& t) {
    return {simd::load(t.low), simd::load(t.high)};
}

// --- V vectors at a time ----------------------------------------------------

template <std::size_t V>
struct Lanes {
    Vec v[V];
};

template <std::size_t V>
struct SplitLanes {
    Vec low[V];
    Vec high[V];
};

template <std::size_t V>
[[gnu::always_inline]] inline Lanes<V> loadLanes(const uint8_t* p) {
    Lanes<V> r;
    unroll<V>([&](auto i) __attribute__((always_inline)) { r.v[i] = simd::load(p + 16 * i); });
    return r;
}

template <std::size_t V>
[[gnu::always_inline]] inline void storeLanes(uint8_t* p, const Lanes<V>& x) {
    unroll<V>([&](auto i) __attribute__((always_inline)) { simd::store(p + 16 * i, x.v[i]); });
}

template <std::size_t V>
[[gnu::always_inline]] inline Lanes<V> operator^(const Lanes<V>& a, const Lanes<V>& b) {
    Lanes<V> r;
    unroll<V>([&](auto i) __attribute__((always_inline)) { r.v[i] = a.v[i] ^ b.v[i]; });
    return r;
}

template <std::size_t V>
[[gnu::always_inline]] inline Lanes<V>& operator^=(Lanes<V>& a, const Lanes<V>& b) {
    return a = a ^ b;
}

// The nibble indices of x, computed once and shared by every coefficient x is
// multiplied by.
template <std::size_t V>
[[gnu::always_inline]] inline SplitLanes<V> splitNibbles(const Lanes<V>& x) {
    const Vec mask = simd::splat(0x0F);
    SplitLanes<V> s;
    unroll<V>([&](auto i) __attribute__((always_inline)) {
        s.low[i] = simd::bitAnd(x.v[i], mask);
        s.high[i] = simd::shiftRight4(x.v[i]);
    });
    return s;
}

template <std::size_t V>
[[gnu::always_inline]] inline Lanes<V> product(const NibbleMul& m, const SplitLanes<V>& s) {
    Lanes<V> r;
    unroll<V>([&](auto i) __attribute__((always_inline)) {
        r.v[i] = simd::lookup16(m.low, s.low[i]) ^ simd::lookup16(m.high, s.high[i]);
    });
    return r;
}

// acc = x for the first term of a sum, acc ^= x for the others; the sum is
// formed here, term by term, so that no term outlives its own step.
template <bool kFirst, std::size_t V>
[[gnu::always_inline]] inline void addTerm(Lanes<V>& acc, const Lanes<V>& x) {
    if constexpr (kFirst)
        acc = x;
    else
        acc ^= x;
    unroll<V>([&](auto i) __attribute__((always_inline)) { simd::keepInRegister(acc.v[i]); });
}

// f(offset, first) for each step of V vectors of the unit at o; first is a
// compile-time flag for the step that issues the unit's prefetches.
template <std::size_t V, class F>
[[gnu::always_inline]] inline void forEachStep(std::size_t o, F&& f) {
    static_assert(4 % V == 0);
    unroll<4 / V>([&](auto h) __attribute__((always_inline)) { f(o + 16 * V * h, std::bool_constant<h == 0>{}); });
}

// --- prefetch ---------------------------------------------------------------

enum class Prefetch { none, stream, streamAndKeep };

inline constexpr int kPrefetchNear = 1024;
inline constexpr int kPrefetchFar = 6144;

template <Prefetch P>
[[gnu::always_inline]] inline void prefetchSource(const uint8_t* p) {
    if constexpr (P != Prefetch::none) simd::prefetchL1StreamAhead<kPrefetchNear>(p);
    if constexpr (P == Prefetch::streamAndKeep) simd::prefetchL2KeepAhead<kPrefetchFar>(p);
}

// --- inverses under 0x139 -----------------------------------------------------

struct InverseTable139 {
    uint8_t of[256];
};

// a^-1 = a^254 in GF(256), by square and multiply: 16 products per element,
// cheap enough for every compiler's constant-evaluation budget. 0 maps to 0.
constexpr uint8_t inverse139(uint8_t a) {
    uint8_t result = 1, power = a;
    for (unsigned e = 254; e != 0; e >>= 1) {
        if (e & 1u) result = gfProduct(result, power, kPoly139);
        power = gfProduct(power, power, kPoly139);
    }
    return result;
}

constexpr InverseTable139 makeInverses139() {
    InverseTable139 t{};
    for (unsigned a = 0; a < 256; ++a) t.of[a] = inverse139(static_cast<uint8_t>(a));
    return t;
}

inline constexpr InverseTable139 kInverses139 = makeInverses139();
static_assert(kInverses139.of[0] == 0 && kInverses139.of[1] == 1 && kInverses139.of[2] == 0x9C);
static_assert(gfProduct(0x53, kInverses139.of[0x53], kPoly139) == 1);

// Gauss-Jordan under 0x139 with the pivot inverse from a table. An inverse is
// unique, so for the invertible matrices of the codecs this gives the bytes
// of invertNxNGf139; a column without a pivot is skipped like there.
template <uint32_t N>
void invertGf139(uint8_t* out, const uint8_t* in) {
    uint8_t w[N][N], o[N][N];
    for (uint32_t r = 0; r < N; ++r)
        for (uint32_t c = 0; c < N; ++c) {
            w[r][c] = in[r * N + c];
            o[r][c] = r == c ? 1 : 0;
        }
    for (uint32_t p = 0; p < N; ++p) {
        if (w[p][p] == 0) {
            uint32_t r = p + 1;
            while (r < N && w[r][p] == 0) ++r;
            if (r == N) continue;
            for (uint32_t c = 0; c < N; ++c) {
                std::swap(w[p][c], w[r][c]);
                std::swap(o[p][c], o[r][c]);
            }
        }
        const uint8_t inv = kInverses139.of[w[p][p]];
        for (uint32_t c = 0; c < N; ++c) {
            w[p][c] = gfMul139(w[p][c], inv);
            o[p][c] = gfMul139(o[p][c], inv);
        }
        for (uint32_t r = 0; r < N; ++r) {
            const uint8_t f = w[r][p];
            if (r == p || f == 0) continue;
            for (uint32_t c = 0; c < N; ++c) {
                w[r][c] ^= gfMul139(f, w[p][c]);
                o[r][c] ^= gfMul139(f, o[p][c]);
            }
        }
    }
    for (uint32_t r = 0; r < N; ++r)
        for (uint32_t c = 0; c < N; ++c) out[r * N + c] = o[r][c];
}

// [a b; c d]^-1 = [d b; c a] / det; false (output unset) when det is 0.
inline bool invert2x2Gf139(uint8_t* out, const uint8_t* m) {
    const uint8_t det = gfMul139(m[0], m[3]) ^ gfMul139(m[1], m[2]);
    if (det == 0) return false;
    const uint8_t inv = kInverses139.of[det];
    out[0] = gfMul139(m[3], inv);
    out[1] = gfMul139(m[1], inv);
    out[2] = gfMul139(m[2], inv);
    out[3] = gfMul139(m[0], inv);
    return true;
}

// --- ascending tuples and their cells ---------------------------------------

inline constexpr uint32_t kMaxTupleIndex = 32;
inline constexpr uint32_t kMaxTupleSize = 4;

struct Binomials {
    uint32_t of[kMaxTupleIndex + 1][kMaxTupleSize + 1];
};

constexpr Binomials makeBinomials() {
    Binomials b{};
    for (uint32_t n = 0; n <= kMaxTupleIndex; ++n) {
        b.of[n][0] = 1;
        for (uint32_t r = 1; r <= kMaxTupleSize; ++r) b.of[n][r] = n == 0 ? 0 : b.of[n - 1][r - 1] + b.of[n - 1][r];
    }
    return b;
}

inline constexpr Binomials kBinomials = makeBinomials();

constexpr uint32_t tupleCount(uint32_t n, uint32_t e) { return kBinomials.of[n][e]; }

// The rank of an ascending tuple among all ascending tuples of its size in
// colexicographic order (combinatorial number system): a dense index without
// search, and colex order is the order of nested loops with the largest
// index outermost.
constexpr uint32_t tupleIndex(const uint32_t* ascending, uint32_t e) {
    uint32_t index = 0;
    for (uint32_t j = 0; j < e; ++j) index += kBinomials.of[ascending[j]][j + 1];
    return index;
}

// The next ascending tuple of {0..n-1} in colex order; false after the last.
constexpr bool nextTuple(uint32_t* a, uint32_t e, uint32_t n) {
    for (uint32_t j = 0; j < e; ++j) {
        const uint32_t limit = j + 1 < e ? a[j + 1] : n;
        if (a[j] + 1 < limit) {
            ++a[j];
            for (uint32_t i = 0; i < j; ++i) a[i] = i;
            return true;
        }
    }
    return false;
}

// Check rows used for the ascending lost indices a0 < a1 < ...: row 0 for a0,
// then max(j, aj - k). Strictly increasing, and a lost parity Pr at place j
// takes row r whenever r >= j.
constexpr void selectRows(const uint32_t* ascending, uint32_t e, uint32_t k, uint32_t* rows) {
    rows[0] = 0;
    for (uint32_t j = 1; j < e; ++j) {
        const uint32_t byIndex = ascending[j] > k ? ascending[j] - k : 0;
        rows[j] = byIndex > j ? byIndex : j;
    }
}

// The inverse of every loss pattern of 2..4 blocks, one e*e-byte cell per
// ascending tuple, at the tuple's colex rank.
struct InverseTables {
    uint8_t* pairInverseTable;
    uint8_t* tripleInverseTable;
    uint8_t* quadInverseTable;
    bool complete;
};

inline uint8_t*& tableOfSize(InverseTables& t, uint32_t e) {
    return e == 2 ? t.pairInverseTable : e == 3 ? t.tripleInverseTable : t.quadInverseTable;
}

inline const uint8_t* inverseCell(const InverseTables& t, const uint32_t* ascending, uint32_t e) {
    const uint8_t* table = e == 2 ? t.pairInverseTable : e == 3 ? t.tripleInverseTable : t.quadInverseTable;
    return table + std::size_t{tupleIndex(ascending, e)} * e * e;
}

constexpr std::size_t inverseTableBytes(uint32_t n, uint32_t e) { return std::size_t{tupleCount(n, e)} * e * e; }

// One bit per cell of a table below the largest size: whether the cell is the
// inverse of an invertible matrix (the next size builds on those cells).
struct CellFlags {
    uint64_t bits[(tupleCount(kMaxTupleIndex, kMaxTupleSize - 1) + 63) / 64];
    bool test(uint32_t i) const { return (bits[i / 64] >> (i % 64)) & 1u; }
    void set(uint32_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }
};

// Code describes a geometry: kData, kParity, checkMatrix (kParity rows of
// kData + kParity bytes), invert<E>(out, matrix) in its field, telling
// whether the matrix was invertible, and kBorders: whether the larger tables
// are built on the smaller ones (fillBorderedTable).
template <class Code, uint32_t E>
void fillInverseTable(uint8_t* cells, CellFlags* valid) {
    constexpr uint32_t n = Code::kData + Code::kParity;
    static_assert(E <= kMaxTupleSize && n <= kMaxTupleIndex);
    uint32_t lost[E], rows[E];
    for (uint32_t j = 0; j < E; ++j) lost[j] = j;
    uint32_t rank = 0;
    do {
        selectRows(lost, E, Code::kData, rows);
        uint8_t m[E * E];
        for (uint32_t s = 0; s < E; ++s)
            for (uint32_t c = 0; c < E; ++c) m[s * E + c] = Code::checkMatrix[rows[s]][lost[c]];
        if (Code::template invert<E>(cells, m) && valid != nullptr) valid->set(rank);
        ++rank;
        cells += E * E;
    } while (nextTuple(lost, E, n));
}

// The cells of E-tuples from those of their (E-1)-prefixes, by bordering: a
// tuple's rows begin with its prefix's rows, so the prefix's matrix A is the
// leading block of the tuple's M = [A u; v w]. With T = A^-1, y = T u,
// z = v T and s = w + v y (M is invertible iff s is not 0), in
// characteristic 2
//   M^-1 = [T + y s^-1 z   y s^-1; s^-1 z   s^-1].
// z depends only on the prefix and the last row, so it is shared by the
// tuples that extend one prefix. A singular M, or one with a singular
// prefix, gets the Gauss-Jordan output, as the general inverse would give.
template <class Code, uint32_t E>
void fillBorderedTable(uint8_t* cells, const uint8_t* prefixCells, const CellFlags& prefixValid, CellFlags* valid) {
    constexpr uint32_t n = Code::kData + Code::kParity, k = Code::kData, P = E - 1;
    static_assert(E >= 3 && E <= kMaxTupleSize && n <= kMaxTupleIndex);
    const auto& h = Code::checkMatrix;
    uint32_t prefix[P], rows[E];
    for (uint32_t j = 0; j < P; ++j) prefix[j] = j;
    uint32_t prefixRank = 0;
    do {
        selectRows(prefix, P, k, rows);
        const uint8_t* t = prefixCells + std::size_t{prefixRank} * P * P;
        const bool invertiblePrefix = prefixValid.test(prefixRank);
        uint32_t zRow = ~0u;
        uint8_t z[P] = {};
        for (uint32_t d = prefix[P - 1] + 1; d < n; ++d) {
            const uint32_t rank = prefixRank + tupleCount(d, E);
            const uint32_t last = d > k + P ? d - k : P;
            uint8_t* out = cells + std::size_t{rank} * E * E;
            uint8_t s = h[last][d];
            uint8_t y[P] = {};
            if (invertiblePrefix) {
                if (last != zRow) {
                    for (uint32_t i = 0; i < P; ++i) {
                        uint8_t zi = 0;
                        for (uint32_t j = 0; j < P; ++j) zi ^= gfMul139(h[last][prefix[j]], t[j * P + i]);
                        z[i] = zi;
                    }
                    zRow = last;
                }
                for (uint32_t i = 0; i < P; ++i) {
                    uint8_t yi = 0;
                    for (uint32_t j = 0; j < P; ++j) yi ^= gfMul139(t[i * P + j], h[rows[j]][d]);
                    y[i] = yi;
                    s ^= gfMul139(h[last][prefix[i]], yi);
                }
            }
            if (invertiblePrefix && s != 0) {
                const uint8_t inv = kInverses139.of[s];
                for (uint32_t i = 0; i < P; ++i) {
                    const uint8_t yi = gfMul139(y[i], inv);
                    for (uint32_t j = 0; j < P; ++j) out[i * E + j] = t[i * P + j] ^ gfMul139(yi, z[j]);
                    out[i * E + P] = yi;
                    out[P * E + i] = gfMul139(z[i], inv);
                }
                out[E * E - 1] = inv;
                if (valid != nullptr) valid->set(rank);
            } else {
                uint8_t m[E * E];
                rows[P] = last;
                for (uint32_t r = 0; r < E; ++r)
                    for (uint32_t c = 0; c < E; ++c) m[r * E + c] = h[rows[r]][c < P ? prefix[c] : d];
                invertGf139<E>(out, m);
            }
        }
        ++prefixRank;
    } while (nextTuple(prefix, P, n));
}

template <class Code, uint32_t E>
void fillLargerTable(uint8_t* cells, const uint8_t* prefixCells, const CellFlags& prefixValid, CellFlags* valid) {
    if constexpr (Code::kBorders)
        fillBorderedTable<Code, E>(cells, prefixCells, prefixValid, valid);
    else
        fillInverseTable<Code, E>(cells, valid);
}

// Allocates what is missing and fills every table once; a call while the
// tables are complete keeps them, so repeated inits leave one set.
template <class Code>
int buildInverseTables(InverseTables& t) {
    if (t.complete) return 0;
    constexpr uint32_t n = Code::kData + Code::kParity;
    for (uint32_t e = 2; e <= Code::kParity; ++e) {
        uint8_t*& table = tableOfSize(t, e);
        if (table == nullptr) table = static_cast<uint8_t*>(std::malloc(inverseTableBytes(n, e)));
        if (table == nullptr) return 1;
    }
    CellFlags pairs = {}, triples = {};
    fillInverseTable<Code, 2>(t.pairInverseTable, &pairs);
    if constexpr (Code::kParity >= 3)
        fillLargerTable<Code, 3>(t.tripleInverseTable, t.pairInverseTable, pairs, Code::kParity >= 4 ? &triples : nullptr);
    if constexpr (Code::kParity >= 4) fillLargerTable<Code, 4>(t.quadInverseTable, t.tripleInverseTable, triples, nullptr);
    t.complete = true;
    return 0;
}

inline void freeInverseTables(InverseTables& t) {
    std::free(t.pairInverseTable);
    std::free(t.tripleInverseTable);
    std::free(t.quadInverseTable);
    t = {};
}

// --- the context of a table-driven decode -------------------------------------

struct TableDecodeData {
    uint8_t decodeCoef[16];  // row i rebuilds the i-th lost block from the syndromes
    uint32_t rows[4];        // the check rows of the syndromes, in order
};

// Copies the loss list, sorts it and, for two or more losses, the rows and the
// inverse of the pattern. Returns the loss count.
uint32_t prepareTableDecode(DecodeContext* ctx, const void* param, uint32_t k, const InverseTables& tables);

// --- kernels that need no coefficients -----------------------------------------

// One lost block among the data and P0 is the XOR of the other k.
template <uint32_t K, Prefetch P>
int xorRepairKernel(const DecodeContext* ctx, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                    uint8_t* const* parity) {
    const uint8_t* src[K];
    for (uint32_t i = 0; i < K; ++i) src[i] = data[i];
    const uint32_t lost = ctx->lossList[0];
    uint8_t* out = parity[0];
    if (lost < K) {
        out = data[lost];
        src[lost] = parity[0];
    }
    for (std::size_t o = 0; o + 64 <= chunkBytes; o += 64) {
        simd::Unit acc;
        unroll<K>([&](auto i) __attribute__((always_inline)) {
            prefetchSource<P>(src[i] + o);
            if constexpr (i == 0)
                acc = simd::loadUnit(src[i] + o);
            else
                acc ^= simd::loadUnit(src[i] + o);
        });
        simd::storeUnit(out + o, acc);
    }
    return 0;
}

// All parities lost: the encoder over the chunk.
template <int (*kEncode)(uint32_t, uint32_t, uint8_t* const*, uint8_t* const*)>
int encodeAsKernel(const DecodeContext*, uint32_t k, uint32_t chunkBytes, uint8_t* const* data,
                   uint8_t* const* parity) {
    return kEncode(k, chunkBytes, data, parity);
}

// Lost block i <- sum over s of coef[i][s] * S[s], V vectors of every output.
template <uint32_t E, std::size_t V>
[[gnu::always_inline]] inline void solveFromSyndromes(const Lanes<V> (&syndromes)[E], const NibbleMul (&coef)[E * E],
                                                      uint8_t* const (&out)[E], std::size_t o) {
    SplitLanes<V> split[E];
    for (uint32_t s = 0; s < E; ++s) split[s] = splitNibbles(syndromes[s]);
    for (uint32_t i = 0; i < E; ++i) {
        Lanes<V> acc = product(coef[i * E], split[0]);
        for (uint32_t s = 1; s < E; ++s) acc ^= product(coef[i * E + s], split[s]);
        storeLanes(out[i] + o, acc);
    }
}

}  // namespace zorv::table_scheme

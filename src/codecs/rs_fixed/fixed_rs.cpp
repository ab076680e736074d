// "qrs_4_2", "qrs_8_2", "qrs_8_3", "qrs_25_4": Pr = sum over i of H[r][i] * Di
// with H[r][i] = x_i^r, so P0 is the XOR of the data. One template serves all
// four; each geometry is a constant check matrix and its field.
#include <utility>

#include "codecs/rs_fixed/rs_fixed.h"
#include "gf/matrix.h"

// The kernels below keep one unit of every accumulator in registers; GCC's
// scheduling before register allocation would hoist the loads of all blocks
// and spill. Scheduling after allocation still runs.
#pragma GCC optimize("no-schedule-insns")

namespace zorv {

namespace {

using namespace table_scheme;

template <uint32_t K, uint32_t M>
using CheckMatrix = std::array<std::array<uint8_t, K + M>, M>;

// Row r holds x_i^r over the data and the identity over the parities.
template <uint32_t K, uint32_t M>
constexpr CheckMatrix<K, M> powerRows(const std::array<uint8_t, K>& x, uint8_t lowPoly) {
    CheckMatrix<K, M> h{};
    for (uint32_t i = 0; i < K; ++i) {
        uint8_t p = 1;
        for (uint32_t r = 0; r < M; ++r) {
            h[r][i] = p;
            p = gfProduct(p, x[i], lowPoly);
        }
    }
    for (uint32_t r = 0; r < M; ++r) h[r][K + r] = 1;
    return h;
}

template <uint32_t K>
constexpr std::array<uint8_t, K> powersOf2(uint32_t first, uint8_t lowPoly) {
    std::array<uint8_t, K> x{};
    uint8_t p = 1;
    for (uint32_t i = 0; i < first; ++i) p = gfProduct(p, 2, lowPoly);
    for (uint32_t i = 0; i < K; ++i, p = gfProduct(p, 2, lowPoly)) x[i] = p;
    return x;
}

struct Field139 {
    static constexpr uint8_t kLowPoly = kPoly139;
    static const uint8_t* nibbleTable() { return nibbleTable139; }
    static constexpr bool kBorders = true;
    // Pairs: the closed form; a singular pair gets the Gauss-Jordan output.
    template <uint32_t E>
    static bool invert(uint8_t* out, const uint8_t* m) {
        static_assert(E == 2);
        if (invert2x2Gf139(out, m)) return true;
        invertGf139<2>(out, m);
        return false;
    }
};

struct Qrs4_2 {
    static constexpr uint32_t kData = 4, kParity = 2;
    static constexpr uint8_t kLowPoly = kPoly11D;
    static constexpr CheckMatrix<4, 2> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 1, 0},
        {0x01, 0x02, 0x04, 0x08, 0, 1},
    }};
    static_assert(checkMatrix == powerRows<4, 2>(powersOf2<4>(0, kPoly11D), kPoly11D));
    // Every data block's coefficients feed the encode prefetch.
    static constexpr uint32_t kEncodePrefetchBlocks = 4;
    // (P0, P1) is solved by the identity inverse, like any other pair.
    static constexpr bool kRecomputesParityPairs = false;
    // Row 1 is 2^(i + 0): a Horner chain in the multiplier 2.
    static constexpr int kHornerShift = 0;
    static const uint8_t* nibbleTable() { return nibbleTable11D; }
    template <uint32_t E>
    static bool invert(uint8_t* out, const uint8_t* m) {
        invert2x2Gf11D(out, m);
        return true;
    }
};

struct Qrs8_2 : Field139 {
    // Row 1 is 2^(i + 1): a Horner chain in the multiplier 2, times 2.
    static constexpr int kHornerShift = 1;
    static constexpr uint32_t kData = 8, kParity = 2;
    static constexpr CheckMatrix<8, 2> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0},
        {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0, 1},
    }};
    static_assert(checkMatrix == powerRows<8, 2>(powersOf2<8>(1, kPoly139), kPoly139));
    static constexpr uint32_t kEncodePrefetchBlocks = 4;
    static constexpr bool kRecomputesParityPairs = true;
};

struct Qrs8_3 : Field139 {
    static constexpr int kHornerShift = -1;  // three rows: direct products
    static constexpr uint32_t kData = 8, kParity = 3;
    static constexpr CheckMatrix<8, 3> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0, 0},
        {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0, 1, 0},
        {0x04, 0x10, 0x40, 0x39, 0xE4, 0xDB, 0x27, 0x9C, 0, 0, 1},
    }};
    static_assert(checkMatrix == powerRows<8, 3>(powersOf2<8>(1, kPoly139), kPoly139));
    static constexpr uint32_t kEncodePrefetchBlocks = 4;
    static constexpr bool kRecomputesParityPairs = true;
};

// Under 0x139 the element 2 has order 17: its powers 2^1..2^16 serve D0..D15
// and nine further elements D16..D24.
constexpr std::array<uint8_t, 25> kPoints25 = {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0x72,
                                               0xE4, 0xF1, 0xDB, 0x8F, 0x27, 0x4E, 0x9C, 0x03, 0x05,
                                               0x11, 0x38, 0x73, 0x8E, 0x4F, 0x9D, 0x58};
static_assert(gfProduct(0x9C, 2, kPoly139) == 1, "2 has order 17 under 0x139");

struct Qrs25_4 : Field139 {
    static constexpr int kHornerShift = -1;
    static constexpr uint32_t kData = 25, kParity = 4;
    static constexpr CheckMatrix<25, 4> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
         0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1,    0,    0,    0},
        {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x39, 0x72, 0xE4, 0xF1, 0xDB, 0x8F, 0x27, 0x4E,
         0x9C, 0x03, 0x05, 0x11, 0x38, 0x73, 0x8E, 0x4F, 0x9D, 0x58, 0,    1,    0,    0},
        {0x04, 0x10, 0x40, 0x39, 0xE4, 0xDB, 0x27, 0x9C, 0x02, 0x08, 0x20, 0x80, 0x72, 0xF1, 0x8F,
         0x4E, 0x05, 0x11, 0x38, 0x9D, 0x03, 0x73, 0x8E, 0x4F, 0xA2, 0,    0,    1,    0},
        {0x08, 0x40, 0x72, 0xDB, 0x4E, 0x02, 0x10, 0x80, 0xE4, 0x8F, 0x9C, 0x04, 0x20, 0x39, 0xF1,
         0x27, 0x0F, 0x55, 0xF3, 0x24, 0x95, 0xDC, 0x31, 0xF4, 0x90, 0,    0,    0,    1},
    }};
    static_assert(checkMatrix == powerRows<25, 4>(kPoints25, kPoly139));
    static constexpr uint32_t kEncodePrefetchBlocks = 25;
    static constexpr bool kRecomputesParityPairs = true;
};

template <class Code>
struct FixedRs {
    static constexpr uint32_t K = Code::kData, M = Code::kParity;
    static constexpr auto& H = Code::checkMatrix;
    // Vectors per step: a whole 64-byte unit.
    static constexpr std::size_t V = 4;

    static inline constinit InverseTables tables{};

    // The nibble tables of every coefficient, by data block then row.
    struct Coefficients {
        NibbleTables of[K][M];
    };
    static constexpr Coefficients makeCoefficients() {
        Coefficients c{};
        for (uint32_t i = 0; i < K; ++i)
            for (uint32_t r = 0; r < M; ++r) c.of[i][r] = nibbleTablesOf(H[r][i], Code::kLowPoly);
        return c;
    }
    static constexpr Coefficients coefficients = makeCoefficients();

    // With two parities the one multiplied row is geometric, and Horner's
    // rule does as many products as the direct sum with the multiplier 2 in
    // registers instead of a table per block.
    static constexpr bool kHorner = Code::kHornerShift >= 0;
    static constexpr bool hornerRowMatches() {
        for (uint32_t i = 0; i < K; ++i) {
            uint8_t p = 1;
            for (int e = 0; e < static_cast<int>(i) + Code::kHornerShift; ++e) p = gfProduct(p, 2, Code::kLowPoly);
            if (H[1][i] != p) return false;
        }
        return true;
    }
    static_assert(!kHorner || (M == 2 && hornerRowMatches()));
    static constexpr NibbleTables kTwo = nibbleTablesOf(2, Code::kLowPoly);

    // P0 and T = sum of 2^i Di from the highest block down (T = 2T ^ Di),
    // then P1 = 2^shift T.
    template <uint32_t kRows, Prefetch P, uint32_t kPrefetchBlocks>
    [[gnu::always_inline]] static void hornerRowSums(const uint8_t* const* data, std::size_t o, Lanes<V> (&acc)[M]) {
        const NibbleMul two = loadMul(kTwo);
        unroll<K>([&](auto j) __attribute__((always_inline)) {
            constexpr uint32_t i = K - 1 - j;
            if constexpr (i < kPrefetchBlocks) prefetchSource<P>(data[i] + o);
            const Lanes<V> d = loadLanes<V>(data[i] + o);
            if constexpr (kRows & 1u) addTerm<j == 0>(acc[0], d);
            if constexpr (kRows & 2u) {
                if constexpr (j == 0)
                    acc[1] = d;
                else
                    acc[1] = product(two, splitNibbles(acc[1])) ^ d;
                unroll<V>([&](auto x) __attribute__((always_inline)) { simd::keepInRegister(acc[1].v[x]); });
            }
        });
        if constexpr ((kRows & 2u) && Code::kHornerShift == 1) acc[1] = product(two, splitNibbles(acc[1]));
    }

    // acc[r] = sum over the data of H[r][i] * Di for the rows in kRows, each
    // data vector split into nibbles once for all its products; a coefficient
    // 1 is a plain XOR.
    template <uint32_t kRows, Prefetch P, uint32_t kPrefetchBlocks>
    [[gnu::always_inline]] static void dataRowSums(const uint8_t* const* data, std::size_t o, Lanes<V> (&acc)[M]) {
        const Coefficients& table = *keepLoadsInLoop(&coefficients);
        unroll<K>([&](auto i) __attribute__((always_inline)) {
            if constexpr (i < kPrefetchBlocks) prefetchSource<P>(data[i] + o);
            const Lanes<V> d = loadLanes<V>(data[i] + o);
            const SplitLanes<V> s = splitNibbles(d);
            unroll<M>([&](auto r) __attribute__((always_inline)) {
                if constexpr ((kRows >> r) & 1u) {
                    if constexpr (H[r][i] == 1)
                        addTerm<i == 0>(acc[r], d);
                    else
                        addTerm<i == 0>(acc[r], product(loadMul(table.of[i][r]), s));
                }
            });
        });
    }

    template <uint32_t kRows, Prefetch P, uint32_t kPrefetchBlocks>
    static void computeParities(uint32_t bytes, const uint8_t* const* blocks, uint8_t* const* parity) {
        // A local copy: stores to the parities cannot alias it, so the
        // pointers can stay in registers.
        const uint8_t* data[K];
        for (uint32_t i = 0; i < K; ++i) data[i] = blocks[i];
        for (std::size_t o = 0; o + 64 <= bytes; o += 64) {
            Lanes<V> acc[M];
            if constexpr (kHorner)
                hornerRowSums<kRows, P, kPrefetchBlocks>(data, o, acc);
            else
                dataRowSums<kRows, P, kPrefetchBlocks>(data, o, acc);
            unroll<M>([&](auto r) __attribute__((always_inline)) {
                if constexpr ((kRows >> r) & 1u) storeLanes(parity[r] + o, acc[r]);
            });
        }
    }

    static constexpr uint32_t kAllRows = (1u << M) - 1;

    static int encode(uint32_t, uint32_t blockSize, uint8_t* const* data, uint8_t* const* parity) {
        if (blockSize < 1024)
            computeParities<kAllRows, Prefetch::none, 0>(blockSize, data, parity);
        else
            computeParities<kAllRows, Prefetch::streamAndKeep, Code::kEncodePrefetchBlocks>(blockSize, data, parity);
        return 0;
    }

    // The lost parities of kRows recomputed from the data, as encode does.
    template <uint32_t kRows>
    static int parityRecomputeKernel(const DecodeContext*, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                                     uint8_t* const* parity) {
        computeParities<kRows, Prefetch::streamAndKeep, K>(chunkBytes, data, parity);
        return 0;
    }

    template <std::size_t... kRows>
    static constexpr std::array<DecodeKernel, sizeof...(kRows)> parityKernelsOf(std::index_sequence<kRows...>) {
        return {(kRows == 0 ? nullptr : parityRecomputeKernel<kRows>)...};
    }
    // Indexed by the set of lost parities (bit r for Pr).
    static constexpr auto parityKernels = parityKernelsOf(std::make_index_sequence<kAllRows + 1>{});

    // One pass per unit: the syndromes of the selected rows over the
    // survivors (lost data blocks are left out, a lost parity reads the zero
    // area), then every lost block as its row of the inverse applied to them.
    template <uint32_t E>
    static int syndromeKernel(const DecodeContext* ctx, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                              uint8_t* const* parity) {
        const TableDecodeData& d = codecDataAs<TableDecodeData>(ctx);
        const uint32_t* lost = ctx->lossList;
        const uint8_t* zero = getScratchArea();

        uint8_t* out[E];
        const uint8_t* paritySource[E];
        uint32_t rows[E];
        for (uint32_t j = 0; j < E; ++j) {
            out[j] = lost[j] < K ? data[lost[j]] : parity[lost[j] - K];
            rows[j] = d.rows[j];
            paritySource[j] = parity[rows[j]];
        }
        for (uint32_t j = 0; j < E; ++j)
            for (uint32_t s = 0; s < E; ++s)
                if (lost[j] == K + rows[s]) paritySource[s] = zero;

        struct Survivor {
            const uint8_t* block;
            const NibbleTables* coefficients;
        };
        Survivor survivors[K];
        uint32_t count = 0;
        for (uint32_t i = 0, next = 0; i < K; ++i) {
            if (next < E && lost[next] == i)
                ++next;
            else
                survivors[count++] = {data[i], coefficients.of[i]};
        }

        NibbleMul coef[E * E];
        for (uint32_t i = 0; i < E * E; ++i) coef[i] = nibbleMulOf(Code::nibbleTable(), d.decodeCoef[i]);

        for (std::size_t o = 0; o + 64 <= chunkBytes; o += 64) {
            Lanes<V> syndromes[E];
            for (uint32_t s = 0; s < E; ++s) {
                prefetchSource<Prefetch::streamAndKeep>(paritySource[s] + o);
                syndromes[s] = loadLanes<V>(paritySource[s] + o);
            }
            for (uint32_t j = 0; j < count; ++j) {
                const uint8_t* block = survivors[j].block + o;
                prefetchSource<Prefetch::streamAndKeep>(block);
                const Lanes<V> x = loadLanes<V>(block);
                const SplitLanes<V> split = splitNibbles(x);
                syndromes[0] ^= x;
                for (uint32_t s = 1; s < E; ++s)
                    syndromes[s] ^= product(loadMul(survivors[j].coefficients[rows[s]]), split);
            }
            solveFromSyndromes<E, V>(syndromes, coef, out, o);
        }
        return 0;
    }

    static DecodeKernel prepareDecode(DecodeContext* ctx, const void* param) {
        const uint32_t e = prepareTableDecode(ctx, param, K, tables);
        const uint32_t* lost = ctx->lossList;
        if (e == 1) return lost[0] <= K ? xorRepairKernel<K, Prefetch::stream> : parityKernels[1u << (lost[0] - K)];
        const bool onlyParities = lost[0] >= K;
        const bool recompute = e == 2 ? Code::kRecomputesParityPairs : lost[0] > K;
        if (onlyParities && recompute) {
            uint32_t set = 0;
            for (uint32_t j = 0; j < e; ++j) set |= 1u << (lost[j] - K);
            return parityKernels[set];
        }
        switch (e) {
            case 2: return syndromeKernel<2>;
            case 3: if constexpr (M >= 3) return syndromeKernel<3>; else return nullptr;
            default: if constexpr (M >= 4) return syndromeKernel<4>; else return nullptr;
        }
    }

    static int init() { return buildInverseTables<Code>(tables); }
    static void fini() { freeInverseTables(tables); }
};

// Placement check: a codec of M parities decodes syndromes of at most M rows.
static_assert(sizeof(TableDecodeData) <= sizeof(DecodeContext::codecData));

template <class Code>
constexpr CodecOps fixedRsCodec(const char* name) {
    using C = FixedRs<Code>;
    return {C::encode, C::prepareDecode, C::init, C::fini, name};
}

}  // namespace

constinit const CodecOps qrs4_2Codec = fixedRsCodec<Qrs4_2>("qrs_4_2");
constinit const CodecOps qrs8_2Codec = fixedRsCodec<Qrs8_2>("qrs_8_2");
constinit const CodecOps qrs8_3Codec = fixedRsCodec<Qrs8_3>("qrs_8_3");
constinit const CodecOps qrs25_4Codec = fixedRsCodec<Qrs25_4>("qrs_25_4");

const table_scheme::InverseTables* fixedRsInverseTables(const CodecOps* codec) {
    if (codec == &qrs4_2Codec) return &FixedRs<Qrs4_2>::tables;
    if (codec == &qrs8_2Codec) return &FixedRs<Qrs8_2>::tables;
    if (codec == &qrs8_3Codec) return &FixedRs<Qrs8_3>::tables;
    if (codec == &qrs25_4Codec) return &FixedRs<Qrs25_4>::tables;
    return nullptr;
}

}  // namespace zorv

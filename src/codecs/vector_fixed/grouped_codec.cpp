// "qec_vector_8_3", "qec_vecotr_12_3", "qec_vecotr_20_3": three parities under
// 0x11D whose data coefficients come in groups of four. D(4g+j) has the row-1
// coefficient u_g ^ t_j and the row-2 coefficient v_g ^ w_j, with t = (0, 1,
// 3, 2) and w = (0, 1, 5, 4) alike in every group, so with the group sums GS_g
// and the position sums PS_j (XOR over the groups of position j):
//   P0 = sum GS_g
//   P1 = sum u_g GS_g ^ (PS1 ^ PS2) ^ 2 (PS2 ^ PS3)
//   P2 = sum v_g GS_g ^ (PS1 ^ PS2) ^ 4 (PS2 ^ PS3)
// that is 2G + 2 products per vector instead of 2k.
#include <bit>
#include <utility>

#include "codecs/vector_fixed/vector_fixed.h"
#include "gf/matrix.h"

// The kernels below keep one unit of every accumulator in registers; GCC's
// scheduling before register allocation would hoist the loads of all blocks
// and spill. Scheduling after allocation still runs.
#pragma GCC optimize("no-schedule-insns")

namespace zorv {

namespace {

using namespace table_scheme;

template <uint32_t K>
using CheckMatrix = std::array<std::array<uint8_t, K + 3>, 3>;

constexpr uint8_t kRow1Offsets[4] = {0, 1, 3, 2};
constexpr uint8_t kRow2Offsets[4] = {0, 1, 5, 4};

template <uint32_t K>
constexpr CheckMatrix<K> groupedRows(const std::array<uint8_t, K / 4>& u, const std::array<uint8_t, K / 4>& v) {
    CheckMatrix<K> h{};
    for (uint32_t i = 0; i < K; ++i) {
        h[0][i] = 1;
        h[1][i] = static_cast<uint8_t>(u[i / 4] ^ kRow1Offsets[i % 4]);
        h[2][i] = static_cast<uint8_t>(v[i / 4] ^ kRow2Offsets[i % 4]);
    }
    for (uint32_t r = 0; r < 3; ++r) h[r][K + r] = 1;
    return h;
}

struct Qec8_3 {
    static constexpr uint32_t kData = 8;
    static constexpr std::array<uint8_t, 2> u = {0x04, 0x09}, v = {0x03, 0x0D};
    static constexpr CheckMatrix<8> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0, 0},
        {0x04, 0x05, 0x07, 0x06, 0x09, 0x08, 0x0A, 0x0B, 0, 1, 0},
        {0x03, 0x02, 0x06, 0x07, 0x0D, 0x0C, 0x08, 0x09, 0, 0, 1},
    }};
    static_assert(checkMatrix == groupedRows<8>(u, v));
};

struct Qec12_3 {
    static constexpr uint32_t kData = 12;
    static constexpr std::array<uint8_t, 3> u = {0x04, 0x09, 0x0D}, v = {0x03, 0x0D, 0x0E};
    static constexpr CheckMatrix<12> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0, 0},
        {0x04, 0x05, 0x07, 0x06, 0x09, 0x08, 0x0A, 0x0B, 0x0D, 0x0C, 0x0E, 0x0F, 0, 1, 0},
        {0x03, 0x02, 0x06, 0x07, 0x0D, 0x0C, 0x08, 0x09, 0x0E, 0x0F, 0x0B, 0x0A, 0, 0, 1},
    }};
    static_assert(checkMatrix == groupedRows<12>(u, v));
};

struct Qec20_3 {
    static constexpr uint32_t kData = 20;
    static constexpr std::array<uint8_t, 5> u = {0x8E, 0x04, 0x47, 0x08, 0x84}, v = {0x47, 0x10, 0xD8, 0x40, 0x03};
    static constexpr CheckMatrix<20> checkMatrix = {{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
         0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1,    0, 0},
        {0x8E, 0x8F, 0x8D, 0x8C, 0x04, 0x05, 0x07, 0x06, 0x47, 0x46, 0x44,
         0x45, 0x08, 0x09, 0x0B, 0x0A, 0x84, 0x85, 0x87, 0x86, 0,    1, 0},
        {0x47, 0x46, 0x42, 0x43, 0x10, 0x11, 0x15, 0x14, 0xD8, 0xD9, 0xDD,
         0xDC, 0x40, 0x41, 0x45, 0x44, 0x03, 0x02, 0x06, 0x07, 0,    0, 1},
    }};
    static_assert(checkMatrix == groupedRows<20>(u, v));
};

template <class Code>
struct Grouped {
    static constexpr uint32_t K = Code::kData, M = 3, G = K / 4;
    static_assert(K % 4 == 0);
    // Vectors per step: half a unit keeps every sum in registers.
    static constexpr std::size_t V = 2;

    // The table scheme's view of the code.
    struct Scheme {
        static constexpr uint32_t kData = K, kParity = M;
        static constexpr auto& checkMatrix = Code::checkMatrix;
        static constexpr bool kBorders = false;
        template <uint32_t E>
        static bool invert(uint8_t* out, const uint8_t* m) {
            if constexpr (E == 2)
                invert2x2Gf11D(out, m);
            else
                invert3x3Gf11D(out, m);
            return true;
        }
    };

    static inline constinit InverseTables tables{};

    struct Multipliers {
        NibbleTables u[G], v[G], two, four;
    };
    static constexpr Multipliers makeMultipliers() {
        Multipliers m{};
        for (uint32_t g = 0; g < G; ++g) {
            m.u[g] = nibbleTablesOf(Code::u[g], kPoly11D);
            m.v[g] = nibbleTablesOf(Code::v[g], kPoly11D);
        }
        m.two = nibbleTablesOf(2, kPoly11D);
        m.four = nibbleTablesOf(4, kPoly11D);
        return m;
    }
    static constexpr Multipliers multipliers = makeMultipliers();

    // acc[r] = row r of the check matrix over the data, for the rows in
    // kRows, by the group-sum formulas.
    template <uint32_t kRows, Prefetch P>
    [[gnu::always_inline]] static void dataRowSums(const uint8_t* const* data, std::size_t o, Lanes<V> (&acc)[M]) {
        constexpr bool kProducts = (kRows & 6u) != 0;
        const Multipliers& mul = *keepLoadsInLoop(&multipliers);
        Lanes<V> ps12, ps23;
        unroll<G>([&](auto g) __attribute__((always_inline)) {
            const uint8_t* const* q = data + 4 * g;
            for (uint32_t j = 0; j < 4; ++j) prefetchSource<P>(q[j] + o);
            const Lanes<V> d0 = loadLanes<V>(q[0] + o), d1 = loadLanes<V>(q[1] + o);
            const Lanes<V> d2 = loadLanes<V>(q[2] + o), d3 = loadLanes<V>(q[3] + o);
            const Lanes<V> x12 = d1 ^ d2, x23 = d2 ^ d3;
            const Lanes<V> gs = d0 ^ d1 ^ x23;
            addTerm<g == 0>(ps12, x12);
            addTerm<g == 0>(ps23, x23);
            if constexpr (kRows & 1u) addTerm<g == 0>(acc[0], gs);
            if constexpr (kProducts) {
                const SplitLanes<V> s = splitNibbles(gs);
                if constexpr (kRows & 2u) addTerm<g == 0>(acc[1], product(loadMul(mul.u[g]), s));
                if constexpr (kRows & 4u) addTerm<g == 0>(acc[2], product(loadMul(mul.v[g]), s));
            }
        });
        if constexpr (kProducts) {
            const SplitLanes<V> s = splitNibbles(ps23);
            if constexpr (kRows & 2u) acc[1] ^= ps12 ^ product(loadMul(mul.two), s);
            if constexpr (kRows & 4u) acc[2] ^= ps12 ^ product(loadMul(mul.four), s);
        }
    }

    template <uint32_t kRows>
    static void computeParities(uint32_t bytes, const uint8_t* const* blocks, uint8_t* const* parity) {
        // A local copy: stores to the parities cannot alias it, so the
        // pointers stay in registers.
        const uint8_t* data[K];
        for (uint32_t i = 0; i < K; ++i) data[i] = blocks[i];
        for (std::size_t o = 0; o + 64 <= bytes; o += 64) {
            forEachStep<V>(o, [&](std::size_t at, auto first) __attribute__((always_inline)) {
                Lanes<V> acc[M];
                dataRowSums<kRows, first ? Prefetch::stream : Prefetch::none>(data, at, acc);
                unroll<M>([&](auto r) __attribute__((always_inline)) {
                    if constexpr ((kRows >> r) & 1u) storeLanes(parity[r] + at, acc[r]);
                });
            });
        }
    }

    static int encode(uint32_t, uint32_t blockSize, uint8_t* const* data, uint8_t* const* parity) {
        computeParities<7>(blockSize, data, parity);
        return 0;
    }

    template <uint32_t kRows>
    static int parityRecomputeKernel(const DecodeContext*, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                                     uint8_t* const* parity) {
        computeParities<kRows>(chunkBytes, data, parity);
        return 0;
    }

    // Indexed by the set of lost parities (bit r for Pr); all three re-encode.
    static constexpr DecodeKernel parityKernels[8] = {
        nullptr,
        parityRecomputeKernel<1>,
        parityRecomputeKernel<2>,
        parityRecomputeKernel<3>,
        parityRecomputeKernel<4>,
        parityRecomputeKernel<5>,
        parityRecomputeKernel<6>,
        encodeAsKernel<encode>,
    };

    // One pass per unit: the syndromes of the rows kRows (lost blocks read
    // the zero area), then each lost block as its row of the inverse applied
    // to them. Only the lost blocks are written, each once.
    template <uint32_t kRows>
    static int syndromeKernel(const DecodeContext* ctx, uint32_t, uint32_t chunkBytes, uint8_t* const* data,
                              uint8_t* const* parity) {
        constexpr uint32_t E = std::popcount(kRows);
        const TableDecodeData& d = codecDataAs<TableDecodeData>(ctx);
        const uint32_t* lost = ctx->lossList;
        const uint8_t* zero = getScratchArea();

        const uint8_t* blocks[K + M];
        for (uint32_t i = 0; i < K; ++i) blocks[i] = data[i];
        for (uint32_t r = 0; r < M; ++r) blocks[K + r] = parity[r];
        uint8_t* out[E];
        for (uint32_t j = 0; j < E; ++j) {
            out[j] = lost[j] < K ? data[lost[j]] : parity[lost[j] - K];
            blocks[lost[j]] = zero;
        }
        NibbleMul coef[E * E];
        for (uint32_t i = 0; i < E * E; ++i) coef[i] = nibbleMul11D(d.decodeCoef[i]);

        for (std::size_t o = 0; o + 64 <= chunkBytes; o += 64) {
            forEachStep<V>(o, [&](std::size_t at, auto first) __attribute__((always_inline)) {
                constexpr Prefetch P = first ? Prefetch::stream : Prefetch::none;
                Lanes<V> acc[M];
                dataRowSums<kRows, P>(blocks, at, acc);
                Lanes<V> syndromes[E];
                uint32_t s = 0;
                unroll<M>([&](auto r) __attribute__((always_inline)) {
                    if constexpr ((kRows >> r) & 1u) {
                        prefetchSource<P>(blocks[K + r] + at);
                        syndromes[s++] = acc[r] ^ loadLanes<V>(blocks[K + r] + at);
                    }
                });
                solveFromSyndromes<E, V>(syndromes, coef, out, at);
            });
        }
        return 0;
    }

    static DecodeKernel prepareDecode(DecodeContext* ctx, const void* param) {
        const uint32_t e = prepareTableDecode(ctx, param, K, tables);
        const uint32_t* lost = ctx->lossList;
        if (e == 1) return lost[0] <= K ? xorRepairKernel<K, Prefetch::stream> : parityKernels[1u << (lost[0] - K)];
        if (lost[0] >= K) {
            uint32_t set = 0;
            for (uint32_t j = 0; j < e; ++j) set |= 1u << (lost[j] - K);
            return parityKernels[set];
        }
        if (e == 3) return syndromeKernel<7>;
        return lost[1] == K + 2 ? syndromeKernel<5> : syndromeKernel<3>;
    }

    static int init() { return buildInverseTables<Scheme>(tables); }
    static void fini() { freeInverseTables(tables); }
};

template <class Code>
constexpr CodecOps groupedCodec(const char* name) {
    using C = Grouped<Code>;
    return {C::encode, C::prepareDecode, C::init, C::fini, name};
}

}  // namespace

constinit const CodecOps qecVector8_3Codec = groupedCodec<Qec8_3>("qec_vector_8_3");
constinit const CodecOps qecVector12_3Codec = groupedCodec<Qec12_3>("qec_vecotr_12_3");
constinit const CodecOps qecVector20_3Codec = groupedCodec<Qec20_3>("qec_vecotr_20_3");

const table_scheme::InverseTables* groupedInverseTables(const CodecOps* codec) {
    if (codec == &qecVector8_3Codec) return &Grouped<Qec8_3>::tables;
    if (codec == &qecVector12_3Codec) return &Grouped<Qec12_3>::tables;
    if (codec == &qecVector20_3Codec) return &Grouped<Qec20_3>::tables;
    return nullptr;
}

}  // namespace zorv

// Folding a buffer with carry-less multiplication, written once for both
// checksums and every target width. A chunk is 16 bytes read as a polynomial
// of degree below 128 (in the checksum's bit order); a chunk D bits before a
// later one contributes chunk * x^D, which is congruent modulo P to
//   low half * kLow(D) + high half * kHigh(D),
// a value of fewer than 128 bits that is XORed into the later chunk. The
// target keeps kClmulChains registers of kClmulLanes chunks each in flight;
// every step moves all of them one step on and adds the next step's chunks.
// At the end every chunk is moved onto the last one and the sum reduced by
// the checksum itself. An Order says how a chunk is read and the constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/target.h"

namespace zorv::ZORV_TARGET_NS::crc {

struct FoldConstants {
    uint64_t low;   // for the half read first in the chunk's polynomial order
    uint64_t high;
};

inline constexpr std::size_t kChunkBytes = 16;
inline constexpr std::size_t kRegisterBytes = simd::kClmulLanes * kChunkBytes;
inline constexpr std::size_t kChunksInFlight = simd::kClmulChains * simd::kClmulLanes;
inline constexpr std::size_t kStepBytes = kChunksInFlight * kChunkBytes;
static_assert(kStepBytes % 64 == 0);

// v's halves times their constants: v moved the constants' distance on.
template <class V>
[[gnu::always_inline]] inline V fold(V v, V k) {
    return simd::clmulHigh(v, k) ^ simd::clmulLow(v, k);
}

// The constants of register c's lanes for combine, at compile time: lane l
// holds chunk j = c * lanes + l, (kChunksInFlight - 1 - j) chunks before the
// last; the last chunk itself gets none.
template <class Order>
struct LaneConstants {
    uint64_t low[simd::kClmulChains][simd::kClmulLanes];
    uint64_t high[simd::kClmulChains][simd::kClmulLanes];
};

template <class Order>
constexpr LaneConstants<Order> laneConstants() {
    LaneConstants<Order> k{};
    for (std::size_t c = 0; c < simd::kClmulChains; ++c)
        for (std::size_t l = 0; l < simd::kClmulLanes; ++l) {
            const std::size_t before = kChunksInFlight - 1 - (c * simd::kClmulLanes + l);
            if (before == 0) continue;
            const FoldConstants f = Order::constants(static_cast<unsigned>(128 * before));
            k.low[c][l] = f.low;
            k.high[c][l] = f.high;
        }
    return k;
}

// Every chunk of the registers moved onto the last chunk, summed in one
// 128-bit value; the last chunk is added as it is.
template <class Order>
[[gnu::always_inline]] inline simd::Clmul128 combine(const simd::ClmulVec (&acc)[simd::kClmulChains]) {
    static constexpr LaneConstants<Order> kLanes = laneConstants<Order>();
    // With one lane per register the last register is the last chunk alone.
    constexpr std::size_t kFolded = simd::kClmulLanes == 1 ? simd::kClmulChains - 1 : simd::kClmulChains;
    simd::ClmulVec sum = fold(acc[0], simd::u64PairPerLane(kLanes.low[0], kLanes.high[0]));
    for (std::size_t c = 1; c < kFolded; ++c)
        sum ^= fold(acc[c], simd::u64PairPerLane(kLanes.low[c], kLanes.high[c]));
    return simd::foldLanes(sum) ^ simd::lastLane(acc[simd::kClmulChains - 1]);
}

// The bytes p .. p + bytes (a non-zero multiple of kStepBytes), `first` XORed
// into their first chunk, as one 128-bit value congruent to them at the
// place of their last chunk.
template <class Order>
simd::Clmul128 foldSteps(const Order& order, const uint8_t* p, uint64_t bytes, simd::Clmul128 first) {
    constexpr FoldConstants kStep = Order::constants(static_cast<unsigned>(8 * kStepBytes));
    const simd::ClmulVec k = simd::broadcastU64Pair(kStep.low, kStep.high);
    simd::ClmulVec acc[simd::kClmulChains];
    for (std::size_t c = 0; c < simd::kClmulChains; ++c) acc[c] = order.load(p + c * kRegisterBytes);
    acc[0] ^= simd::widenClmul(first);
    auto step = [&](const uint8_t* q) __attribute__((always_inline)) {
        for (std::size_t line = 0; line < kStepBytes; line += 64) {
            simd::prefetchL1Stream(q + line + 1024);
            simd::prefetchL2Stream(q + line + 2048);
        }
        for (std::size_t c = 0; c < simd::kClmulChains; ++c)
            acc[c] = fold(acc[c], k) ^ order.load(q + c * kRegisterBytes);
    };
    // Two steps per turn of the loop halve its overhead.
    const uint8_t* const end = p + bytes;
    p += kStepBytes;
    if ((bytes / kStepBytes) % 2 == 0) {
        step(p);
        p += kStepBytes;
    }
    for (; p != end; p += 2 * kStepBytes) {
        step(p);
        step(p + kStepBytes);
    }
    return combine<Order>(acc);
}

// Whole chunks after v, one at a time: v moved one chunk on plus the next.
template <class Order>
simd::Clmul128 foldChunks(const Order& order, simd::Clmul128 v, const uint8_t*& p, uint64_t& n) {
    constexpr FoldConstants kOne = Order::constants(static_cast<unsigned>(8 * kChunkBytes));
    const simd::Clmul128 k = simd::clmul128Of(kOne.low, kOne.high);
    for (; n >= kChunkBytes; p += kChunkBytes, n -= kChunkBytes) v = fold(v, k) ^ order.load128(p);
    return v;
}

}  // namespace zorv::ZORV_TARGET_NS::crc

// Software prefetch of the source blocks: every kernel that streams through
// blocks asks for the line it will read 1 KiB ahead into the first-level cache
// (streaming, used once) and, where sums are formed from many blocks, the line
// 6 KiB ahead into the second-level cache (kept). Prefetches never fault, also
// past the end of a block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/target.h"

namespace zorv::ZORV_TARGET_NS {

enum class Prefetch { none, stream, streamAndKeep };

inline constexpr int kPrefetchNear = 1024;
inline constexpr int kPrefetchFar = 6144;

// The prefetches for the source line at p, the distance an immediate of the
// instruction: for kernels that keep one pointer per block.
template <Prefetch P>
[[gnu::always_inline]] inline void prefetchSource(const uint8_t* p) {
    if constexpr (P != Prefetch::none) simd::prefetchL1StreamAhead<kPrefetchNear>(p);
    if constexpr (P == Prefetch::streamAndKeep) simd::prefetchL2KeepAhead<kPrefetchFar>(p);
}

// The same for the line at block + offset, for kernels that walk many blocks
// with one running offset: offset plus distance is formed once, in one
// register that every block's prefetch adds to its own base.
template <Prefetch P>
[[gnu::always_inline]] inline void prefetchSource(const uint8_t* block, std::size_t offset) {
    if constexpr (P != Prefetch::none) simd::prefetchL1Stream(block + offset + kPrefetchNear);
    if constexpr (P == Prefetch::streamAndKeep) simd::prefetchL2Keep(block + offset + kPrefetchFar);
}

}  // namespace zorv::ZORV_TARGET_NS

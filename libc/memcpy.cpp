// memcpy for large copies: 256-byte groups through sixteen vector registers,
// all loads of a group issued before its stores, with the source stream
// prefetched half a kilobyte ahead into the first-level cache and a kilobyte
// ahead into the second; then 128-, 64- and 16-byte steps and single bytes.
// Built without builtins or loop-pattern recognition: nothing here may
// become a call to memcpy, which would be a call to itself.
#include <utility>

#include "simd/simd.h"

namespace {

using zorv::simd::Vec;

template <std::size_t... I>
inline void loadVecs(Vec* v, const uint8_t* s, std::index_sequence<I...>) {
    ((v[I] = zorv::simd::load(s + 16 * I)), ...);
}

template <std::size_t... I>
inline void storeVecs(uint8_t* d, const Vec* v, std::index_sequence<I...>) {
    (zorv::simd::store(d + 16 * I, v[I]), ...);
}

// One prefetch line per 64 bytes of the group at each of the two distances.
template <std::size_t... L>
inline void prefetchAhead(const uint8_t* s, std::index_sequence<L...>) {
    (zorv::simd::prefetchL1Stream(s + 512 + 64 * L), ...);
    (zorv::simd::prefetchL2Keep(s + 1024 + 64 * L), ...);
}

// Copies one group of kVecs vectors: every load, the prefetches, every store.
template <std::size_t kVecs, bool kPrefetch>
inline void copyGroup(uint8_t* d, const uint8_t* s) {
    Vec v[kVecs];
    loadVecs(v, s, std::make_index_sequence<kVecs>{});
    if constexpr (kPrefetch) prefetchAhead(s, std::make_index_sequence<kVecs / 4>{});
    storeVecs(d, v, std::make_index_sequence<kVecs>{});
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* memcpy(void* dst, const void* src, std::size_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    // Two groups per turn of the loop halve its overhead; each group is still
    // loaded, prefetched and stored in that order.
    for (; n >= 512; d += 512, s += 512, n -= 512) {
        copyGroup<16, true>(d, s);
        copyGroup<16, true>(d + 256, s + 256);
    }
    if (n >= 256) {
        copyGroup<16, true>(d, s);
        d += 256;
        s += 256;
        n -= 256;
    }
    if (n >= 128) {
        copyGroup<8, true>(d, s);
        d += 128;
        s += 128;
        n -= 128;
    }
    if (n >= 64) {
        copyGroup<4, false>(d, s);
        d += 64;
        s += 64;
        n -= 64;
    }
    for (; n >= 16; d += 16, s += 16, n -= 16) zorv::simd::store(d, zorv::simd::load(s));
    for (; n != 0; --n) *d++ = *s++;
    return dst;
}

// A 64-byte unit, the granule of all block arithmetic: four 16-byte vectors.
#pragma once

#include "simd/simd.h"

namespace zorv::simd {

inline constexpr std::size_t kUnitBytes = 64;

struct Unit {
    Vec v[4];
};

// One four-register LD1 on aarch64.
inline Unit loadUnit(const uint8_t* p) {
#if defined(__aarch64__)
    const uint8x16x4_t x = vld1q_u8_x4(p);
    return {{x.val[0], x.val[1], x.val[2], x.val[3]}};
#else
    return {{load(p), load(p + 16), load(p + 32), load(p + 48)}};
#endif
}

// Separate stores (paired by the compiler): a four-register ST1 would tie the
// unit to four consecutive registers and cost moves.
inline void storeUnit(uint8_t* p, const Unit& u) {
    store(p, u.v[0]);
    store(p + 16, u.v[1]);
    store(p + 32, u.v[2]);
    store(p + 48, u.v[3]);
}

inline Unit zeroUnit() { return {{zero(), zero(), zero(), zero()}}; }

inline Unit operator^(const Unit& a, const Unit& b) {
    return {{a.v[0] ^ b.v[0], a.v[1] ^ b.v[1], a.v[2] ^ b.v[2], a.v[3] ^ b.v[3]}};
}

inline Unit& operator^=(Unit& a, const Unit& b) { return a = a ^ b; }

}  // namespace zorv::simd

// A 64-byte unit, the granule of all block arithmetic: four 16-byte vectors.
#pragma once

#include "simd/simd.h"

namespace zorv::simd {

inline constexpr std::size_t kUnitBytes = 64;

struct Unit {
    Vec v[4];
};

inline Unit loadUnit(const uint8_t* p) {
    return {{load(p), load(p + 16), load(p + 32), load(p + 48)}};
}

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

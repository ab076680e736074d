// The split-nibble multiply: 16 bytes times a GF(2^8) constant c is
// lowTable[v & 0x0F] ^ highTable[v >> 4], exact because multiplication
// distributes over XOR. A kernel loads a constant's two tables once and keeps
// them in registers.
#pragma once

#include "gf/gf_tables.h"
#include "simd/unit.h"

namespace zorv {

struct NibbleMul {
    simd::Vec low;   // c * j
    simd::Vec high;  // c * (j << 4)
};

inline NibbleMul nibbleMulOf(const uint8_t* nibbleTable, uint8_t c) {
    return {simd::load(nibbleTable + c * 32u), simd::load(nibbleTable + c * 32u + 16)};
}
inline NibbleMul nibbleMul11D(uint8_t c) { return nibbleMulOf(nibbleTable11D, c); }
inline NibbleMul nibbleMul139(uint8_t c) { return nibbleMulOf(nibbleTable139, c); }

inline simd::Vec gfMulVec(const NibbleMul& m, simd::Vec v) {
    // A constant mask rather than a load of nibbleMask: it stays in a register
    // even across stores the compiler cannot prove are elsewhere.
    const simd::Vec mask = simd::splat(0x0F);
    return simd::lookup16(m.low, simd::bitAnd(v, mask)) ^ simd::lookup16(m.high, simd::shiftRight4(v));
}

inline simd::Unit gfMulUnit(const NibbleMul& m, const simd::Unit& u) {
    return {{gfMulVec(m, u.v[0]), gfMulVec(m, u.v[1]), gfMulVec(m, u.v[2]), gfMulVec(m, u.v[3])}};
}

}  // namespace zorv

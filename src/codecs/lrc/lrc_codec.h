// "qlrc_28_2_1": a locally repairable code over GF(2^8) (0x11D) for 28 data
// blocks in two groups of 14, one local parity and two global parities.
//
//   index 0..13  data, group A      index 28  L  = XOR of data 0..13
//   index 14..27 data, group B      index 30  G2 = sum of c_i * d_i
//                                   index 29  G1 = G2 ^ XOR of data 14..27
//
// so blocks 0..13 and 28 XOR to zero, and so do blocks 14..27, 29 and 30: one
// lost block is rebuilt from its own group.
#pragma once

#include <array>
#include <cstdint>

#include "contract/codec.h"

namespace zorv {

inline constexpr uint32_t kLrcDataBlocks = 28;
inline constexpr uint32_t kLrcBlocks = 31;
inline constexpr uint32_t kLrcGroupSize = 14;
inline constexpr uint32_t kLrcLocalParity = 28;
inline constexpr uint32_t kLrcGlobalParity1 = 29;
inline constexpr uint32_t kLrcGlobalParity2 = 30;

// Group A: data 0..13 and the local parity; every other block is group B.
constexpr bool lrcInGroupA(uint32_t block) { return block < kLrcGroupSize || block == kLrcLocalParity; }

// Three parity checks, one coefficient per block: each row's weighted sum over
// a valid stripe is zero.
using LrcCheckRow = std::array<uint8_t, kLrcBlocks>;
inline constexpr std::array<LrcCheckRow, 3> lrcCheckRows = {{
    // local: data 0..13 and L
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    // weighted: c_i of every data block, and G2
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 1},
    // group B: data 14..27, G1 and G2
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1},
}};
inline constexpr const LrcCheckRow& lrcWeightedRow = lrcCheckRows[1];


}  // namespace zorv

// Runs a codec's per-chunk routines over a whole stripe. Chunks are at most
// 256 packets and never longer than the zero area that decode kernels read
// in place of lost blocks; units are independent codewords, so any split
// computes the same bytes.
#pragma once

#include <cstdint>

#include "contract/codec.h"

namespace zorv {

// Runs kernel over the stripe, chunk by chunk, advancing a local copy of the
// block pointers; a stripe of one chunk is handed over as it is.
void decodeInChunks(DecodeKernel kernel, const DecodeContext* ctx, uint32_t dataNum, uint32_t parityNum,
                    uint32_t packetSize, uint32_t blockSize, uint8_t* const* dataPtrs,
                    uint8_t* const* parityPtrs);

// Runs update over the stripe in chunks of the decode's size, on a local copy
// of the parity pointers; a stripe of one chunk is handed over as it is.
void updateInChunks(UpdateFn update, uint32_t dataNum, uint32_t dataIndex, uint32_t parityNum, uint32_t packetSize,
                    uint32_t blockSize, const uint8_t* delta, uint8_t* const* parityPtrs);

}  // namespace zorv

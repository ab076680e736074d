// Which codec serves a stripe geometry.
#pragma once

#include <array>

#include "codecs/lrc/lrc_codec.h"
#include "interface/codec.h"

namespace zorv {

inline constexpr uint32_t kCodeTypes = 3;

using CodecTable = std::array<std::array<std::array<const CodecOps*, kMaxDataBlocks + 1>, kMaxParityBlocks + 1>, kCodeTypes>;

// Indexed [codeType][parityNum][dataNum]; null where no codec serves.
extern const CodecTable codecTable;
// One-unit single-loss records, indexed by dataNum 0..6.
extern const std::array<const CodecOps*, 7> singleLossTable;

inline const CodecOps* findCodec(uint32_t codeType, uint32_t parityNum, uint32_t dataNum) {
    if (codeType >= kCodeTypes || parityNum > kMaxParityBlocks || dataNum > kMaxDataBlocks) return nullptr;
    return codecTable[codeType][parityNum][dataNum];
}

// The load and unload walks visit the code types 0 and 1 and the data counts
// 0..27 only; a record with tables of its own must sit where they pass.
constexpr bool visitedByCodecWalks(uint32_t codeType, uint32_t dataNum) {
    return codeType < 2 && dataNum < kMaxDataBlocks;
}

int initAllCodecs();
void finiAllCodecs();

// Which parameter record a record's prepareDecode reads: the LRC record reads
// a ZorvLrcParam, every other record a ZorvEcParam.
inline bool readsLrcParam(const CodecOps* codec) { return codec == &qlrc2821Codec; }

}  // namespace zorv

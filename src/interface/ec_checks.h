// Validation of an erasure-code call, in the order that fixes its result code.
#pragma once

#include <cstdint>

#include "zorv.h"

namespace zorv {

enum : int32_t {
    kOk = 0,
    kNullArgument = -1,
    kInvalidParam = 1,
    kInvalidLossList = 2,
    kNullBlock = 3,
};

// Sizes shared by both parameter records: packetSize a non-zero multiple of 64
// (of 4096 for codeType 1), blockSize a non-zero multiple of packetSize.
bool sizesValid(uint32_t packetSize, uint32_t blockSize);

int32_t checkEcParam(const ZorvEcParam* param);
int32_t checkEcLossList(const ZorvEcParam* param);
// Both pointer scans run; either finding a null gives kNullBlock.
int32_t checkBlockPointers(uint8_t* const* dataPtrs, uint32_t dataNum, uint8_t* const* parityPtrs,
                           uint32_t parityNum);
// Loss list of lossNum indices, each below blockCount and none repeated.
bool lossListValid(const uint32_t* lossIndex, uint32_t lossNum, uint32_t maxLoss, uint32_t blockCount);
int32_t checkEcCall(uint8_t* const* dataPtrs, uint8_t* const* parityPtrs, const ZorvEcParam* param,
                    bool checkLossList);

}  // namespace zorv

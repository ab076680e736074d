// The decode side of the table-driven scheme: what prepareDecode leaves in the
// context (the sorted loss list, the check rows of the syndromes and the
// inverse of the pattern).
#pragma once

#include <cstdint>

#include "codecs/table_scheme/inverse_tables.h"
#include "contract/codec.h"

namespace zorv::table_scheme {

struct TableDecodeData {
    uint8_t decodeCoef[16];  // row i rebuilds the i-th lost block from the syndromes
    uint32_t rows[4];        // the check rows of the syndromes, in order
};
static_assert(sizeof(TableDecodeData) <= sizeof(DecodeContext::codecData));

// Copies the loss list, sorts it and, for two or more losses, the rows and the
// inverse of the pattern. Returns the loss count.
uint32_t prepareTableDecode(DecodeContext* ctx, const void* param, uint32_t k, const InverseTables& tables);

}  // namespace zorv::table_scheme

#include "gf/gf_tables.h"

#include <cstring>

namespace zorv {

alignas(16) uint8_t nibbleMask[16];
alignas(64) uint8_t mulTable11D[256 * 256];
alignas(64) uint8_t invTable11D[256];
alignas(64) uint8_t nibbleTable11D[256 * 32];
alignas(64) uint8_t mulTable139[256 * 256];
alignas(64) uint8_t nibbleTable139[256 * 32];

namespace {

// Row a is built from rows already done: a product is linear in a, so
// a * b = (a without its lowest set bit) * b ^ (lowest set bit of a) * b, and
// the rows of the powers of two follow by one doubling each. One XOR per
// entry instead of a shift-and-add loop; the same table.
void buildProductTable(uint8_t* table, uint8_t lowPoly, uint8_t* inverses) {
    for (unsigned b = 0; b < 256; ++b) table[b] = 0;
    for (unsigned b = 0; b < 256; ++b) table[256 + b] = static_cast<uint8_t>(b);
    for (unsigned a = 2; a < 256; ++a) {
        uint8_t* row = table + a * 256;
        const unsigned low = a & (0u - a);
        if (a == low) {
            const uint8_t* half = table + (a >> 1) * 256;
            for (unsigned b = 0; b < 256; ++b)
                row[b] = static_cast<uint8_t>((half[b] << 1) ^ ((half[b] & 0x80u) ? lowPoly : 0u));
        } else {
            const uint8_t* rest = table + (a ^ low) * 256;
            const uint8_t* bit = table + low * 256;
            for (unsigned b = 0; b < 256; ++b) row[b] = rest[b] ^ bit[b];
        }
    }
    if (inverses != nullptr) {
        for (unsigned a = 1; a < 256; ++a)
            for (unsigned b = 1; b < 256; ++b)
                if (table[a * 256 + b] == 1) inverses[a] = static_cast<uint8_t>(b);
    }
}

// Bytes 0..15 of coefficient c's entry hold c*j, bytes 16..31 hold c*(j<<4).
void buildNibbleTable(uint8_t* table, const uint8_t* products) {
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned j = 0; j < 16; ++j) {
            table[c * 32 + j] = products[c * 256 + j];
            table[c * 32 + 16 + j] = products[c * 256 + (j << 4)];
        }
    }
}

}  // namespace

int buildGfTables() {
    std::memset(nibbleMask, 0x0F, sizeof nibbleMask);
    buildProductTable(mulTable11D, kPoly11D, invTable11D);
    buildNibbleTable(nibbleTable11D, mulTable11D);
    buildProductTable(mulTable139, kPoly139, nullptr);
    buildNibbleTable(nibbleTable139, mulTable139);
    return 0;
}

void clearGfTables() {
    std::memset(mulTable11D, 0, sizeof mulTable11D);
    std::memset(nibbleTable11D, 0, sizeof nibbleTable11D);
    std::memset(mulTable139, 0, sizeof mulTable139);
    std::memset(nibbleTable139, 0, sizeof nibbleTable139);
}

}  // namespace zorv

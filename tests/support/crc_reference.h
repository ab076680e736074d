// Both checksums one bit at a time, written from their polynomials: the
// reference every test, fuzz target and benchmark check compares with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::test {

// CRC-32C register update, reflected (least significant bit first), polynomial
// 0x1EDC6F41 reflected to 0x82F63B78, no complement on the way in or out.
inline uint32_t crc32cBitSerial(uint32_t crc, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return crc;
}

// CRC-16 T10-DIF register update: polynomial 0x8BB7, most significant bit
// first, no reflection, no final XOR.
inline uint16_t crc16T10DifBitSerial(uint16_t crc, const uint8_t* p, std::size_t n) {
    uint32_t r = crc;
    for (std::size_t i = 0; i < n; ++i) {
        r ^= uint32_t{p[i]} << 8;
        for (int b = 0; b < 8; ++b) r = (r & 0x8000u) ? (r << 1) ^ 0x18BB7u : r << 1;
    }
    return static_cast<uint16_t>(r);
}

}  // namespace zorv::test

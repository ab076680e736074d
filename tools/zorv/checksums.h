// CRC-32C, the one checksum of the tool: of packets, rows, records, headers
// and the whole file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvtool {

// The usual CRC-32C (register preset to all ones, result complemented).
uint32_t crc32c(const uint8_t* data, size_t n);
// The register form, for a checksum computed in pieces: start with
// kCrcStart, complement at the end.
inline constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
uint32_t crc32cExtend(uint32_t crc, const uint8_t* data, size_t n);

// The CRC-32C of each packetSize-byte packet of the first length bytes of a block.
void packetChecksums(const uint8_t* block, uint32_t length, uint32_t packetSize, uint32_t* out);

}  // namespace zorvtool

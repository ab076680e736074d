// The description of a shard set on disk: the manifest and the copies of it
// every shard carries.
//
// A header of 64 bytes, little-endian: a magic of 8 bytes, the format, the
// data and parity shard counts, the code type, the packet and block sizes (4
// bytes each), the original file's length and the stripe count (8 bytes
// each), the file's CRC-32C; at 52 the checksum table's CRC-32C (format 1
// manifest), zero (format 2 manifest) or the shard's number (format 2 shard);
// at 56 the set's random identifier (format 2, zero in format 1); at 60 the
// CRC-32C of the first 60 bytes.
//
// Format 1 (older sets): the manifest is the header and then the CRC-32C of
// every packet, stripe by stripe, shard by shard within a stripe; the header
// holds the table's CRC. Shards are bare blocks. Damage to the manifest loses
// the set.
//
// Format 2 (written now): the manifest is the header and one row per stripe:
// the same checksums followed by the row's own CRC-32C. Every shard starts
// with a shard header (the set's description and its own number) and follows
// each of its blocks with a record: that block's packet checksums and their
// CRC-32C. The shards together thus hold everything the manifest holds: a
// damaged or missing manifest is read from them and rebuilt. The CRCs of rows
// and records fold in the set identifier, the shard and the stripe number, so
// a row or record of another set or another place never passes for this one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coder.h"
#include "files.h"

namespace zorvtool {

inline constexpr char kManifestName[] = "manifest.zorv";
inline constexpr size_t kHeaderBytes = 64;
inline constexpr uint32_t kFormatManifestOnly = 1;
inline constexpr uint32_t kFormatWithCopies = 2;
// The largest block (and so packet) an encode writes; a header naming more is refused unread.
inline constexpr uint32_t kMaxBlockSize = 64u << 20;

std::string shardName(uint32_t shard);  // "shard.07"
bool isShardName(const std::string& name);

// The usual CRC-32C (register preset to all ones, result complemented).
uint32_t crc32c(const uint8_t* data, size_t n);
uint32_t crc32cExtend(uint32_t crc, const uint8_t* data, size_t n);

struct ManifestHeader {
    uint32_t format = kFormatWithCopies;
    Geometry geometry;
    uint32_t packetSize = 0;
    uint32_t blockSize = 0;
    uint64_t fileSize = 0;
    uint64_t stripes = 0;
    uint32_t fileCrc = 0;
    uint32_t tableCrc = 0;  // format 1
    uint32_t setId = 0;     // format 2

    bool hasCopies() const { return format >= kFormatWithCopies; }
    uint32_t packetsPerBlock() const { return blockSize / packetSize; }
    uint64_t checksumsPerStripe() const { return uint64_t(geometry.shards()) * packetsPerBlock(); }
    uint64_t stripeDataBytes() const { return uint64_t(geometry.dataNum) * blockSize; }
    // A shard: its header, then per stripe a block and its record.
    uint64_t shardHeaderBytes() const { return hasCopies() ? kHeaderBytes : 0; }
    uint64_t recordBytes() const { return hasCopies() ? uint64_t(packetsPerBlock()) * 4 + 4 : 0; }
    uint64_t unitBytes() const { return blockSize + recordBytes(); }
    uint64_t unitOffset(uint64_t stripe) const { return shardHeaderBytes() + stripe * unitBytes(); }
    uint64_t shardBytes() const { return unitOffset(stripes); }
    // The manifest: its header, then one row per stripe.
    uint64_t rowBytes() const { return checksumsPerStripe() * 4 + (hasCopies() ? 4 : 0); }
    uint64_t rowOffset(uint64_t stripe) const { return kHeaderBytes + stripe * rowBytes(); }
    uint64_t manifestBytes() const { return rowOffset(stripes); }
    uint64_t tableBytes() const { return stripes * rowBytes(); }

    // Whether both describe the same set (the table CRC aside).
    bool sameSet(const ManifestHeader& other) const;
};

enum class HeaderKind { kManifest, kShard };

// A header read back: every field checked against itself and against what an
// encode can write, before anything is allocated or read on its word.
struct HeaderCheck {
    bool ok = false;
    ManifestHeader header;
    uint32_t shard = 0;     // a shard header's own number
    std::string why;        // when not ok: "fails its checksum", "is truncated (40 bytes)", ...
    bool unserved = false;  // why: a geometry this build of libzorv does not serve
};
HeaderCheck checkHeader(const uint8_t* bytes, uint64_t available, HeaderKind kind);

std::array<uint8_t, kHeaderBytes> encodeManifestHeader(const ManifestHeader& h);
std::array<uint8_t, kHeaderBytes> encodeShardHeader(const ManifestHeader& h, uint32_t shard);

// The shard number a manifest row's CRC is keyed with.
inline constexpr uint32_t kWholeRow = 0xFFFFFFFFu;

// A row of the manifest (all shards' checksums of a stripe) or a shard's
// record (its own checksums of a stripe), as bytes and back. Decoding fails
// when the CRC does not match; format 1 rows carry none.
void encodeChecksums(const ManifestHeader& h, uint32_t shard, uint64_t stripe, const uint32_t* sums, size_t count,
                     uint8_t* out);
bool decodeChecksums(const ManifestHeader& h, uint32_t shard, uint64_t stripe, const uint8_t* bytes, size_t count,
                     uint32_t* sums);

// Format 1: reads the whole table of a manifest and checks its CRC.
void checkManifestOnlyTable(int fd, const ManifestHeader& h, const std::string& path);

}  // namespace zorvtool

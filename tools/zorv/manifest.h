// The manifest of a shard set: the geometry, the sizes, the original file's
// length and CRC-32C, and the CRC-32C of every packet of every shard.
//
// Layout, little-endian: a 64-byte header, then the packet checksums stripe
// by stripe (within a stripe shard by shard, within a shard packet by packet).
// The header carries the CRC-32C of the checksum table and, in its last four
// bytes, the CRC-32C of its first 60, so any change to either is detected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coder.h"
#include "files.h"

namespace zorvtool {

inline constexpr char kManifestName[] = "manifest.zorv";
inline constexpr size_t kManifestHeaderBytes = 64;
inline constexpr uint32_t kManifestVersion = 1;

std::string shardName(uint32_t shard);  // "shard.07"
bool isShardName(const std::string& name);

// The usual CRC-32C (register preset to all ones, result complemented).
uint32_t crc32c(const uint8_t* data, size_t n);
uint32_t crc32cExtend(uint32_t crc, const uint8_t* data, size_t n);

struct ManifestHeader {
    Geometry geometry;
    uint32_t packetSize = 0;
    uint32_t blockSize = 0;
    uint64_t fileSize = 0;
    uint64_t stripes = 0;
    uint32_t fileCrc = 0;
    uint32_t tableCrc = 0;

    uint32_t packetsPerBlock() const { return blockSize / packetSize; }
    uint64_t checksumsPerStripe() const { return uint64_t(geometry.shards()) * packetsPerBlock(); }
    uint64_t tableBytes() const { return stripes * checksumsPerStripe() * 4; }
    uint64_t shardBytes() const { return stripes * blockSize; }
    uint64_t stripeDataBytes() const { return uint64_t(geometry.dataNum) * blockSize; }
};

std::array<uint8_t, kManifestHeaderBytes> encodeHeader(const ManifestHeader& h);
// Checks everything the header says against itself, the library and the
// manifest's length; throws a Failure naming the fault.
ManifestHeader decodeHeader(const uint8_t* bytes, uint64_t manifestBytes, const std::string& path);

// Reads and checks a manifest, then serves the checksums of one stripe at a time.
class ManifestReader {
public:
    ManifestReader(int dirFd, const std::string& dirPath);
    const ManifestHeader& header() const { return header_; }
    // The checksums of stripe s, shard-major, checksumsPerStripe() entries.
    void stripeChecksums(uint64_t stripe, std::vector<uint32_t>& out) const;

private:
    std::string path_;
    Fd fd_;
    ManifestHeader header_;
};

// Writes a manifest under a temporary name: the table stripe by stripe as the
// encode runs, the header last, then the rename.
class ManifestWriter {
public:
    ManifestWriter(int dirFd, const std::string& dirPath);
    void appendStripe(const std::vector<uint32_t>& checksums);
    // Fills in the table's CRC and writes the header; commit() makes it visible.
    void finish(ManifestHeader header);
    void commit();

private:
    PendingFile file_;
    uint64_t offset_ = kManifestHeaderBytes;
    uint32_t tableCrc_ = 0xFFFFFFFFu;
    std::vector<uint8_t> bytes_;
};

}  // namespace zorvtool

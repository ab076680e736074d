// A shard set on disk: its description (the manifest's, or the copies in the
// shards when the manifest is damaged or gone), its shard files, read one
// stripe at a time and checked packet by packet.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "coder.h"
#include "files.h"
#include "manifest.h"

namespace zorvtool {

// Numbers added in ascending order, kept as merged ranges; past a limit only
// the count grows, so a shard that is damaged throughout costs no memory.
class RangeList {
public:
    void add(uint64_t n) { addRange(n, n); }
    void addRange(uint64_t first, uint64_t last);
    uint64_t count() const { return count_; }
    std::string describe() const;  // "3, 7-9, 12 and 40 more"

private:
    static constexpr size_t kMaxRanges = 8;
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;
    uint64_t count_ = 0;
    uint64_t listed_ = 0;
};

struct ShardState {
    std::string name;
    Fd fd;
    bool present = false;     // a regular file of this name is open
    bool usable = false;      // present, and by its header this set's shard of this number
    std::string openError;    // why a shard that exists cannot be opened
    std::string headerFault;  // format 2: what is wrong with its header, "" when nothing
    uint64_t size = 0;
    uint64_t readErrors = 0;
    RangeList lostPackets;    // packet numbers within the shard
    RangeList badRecords;     // format 2: stripes whose checksum record is damaged

    bool wrongSize(uint64_t expected) const { return present && size != expected; }
};

// A file of the set opened without blocking, and what its header says.
struct DescribedFile {
    OpenedFile file;
    HeaderCheck check;
};

struct ManifestState {
    std::string fault;  // "" when the file itself is sound, else what is wrong with it
    RangeList badRows;  // format 2: stripes whose row fails its checksum
    Fd fd;              // open while its rows are used

    bool damaged() const { return !fault.empty() || badRows.count() > 0; }
};

class ShardSet {
public:
    ShardSet(const std::string& dirPath, bool exclusive);

    const ManifestHeader& header() const { return header_; }
    const Geometry& geometry() const { return header_.geometry; }
    int dirFd() const { return dir_.get(); }
    const std::string& dirPath() const { return dirPath_; }
    std::vector<ShardState>& shards() { return shards_; }
    const std::vector<ShardState>& shards() const { return shards_; }
    const ManifestState& manifest() const { return manifest_; }

    // The stripes before this one have bytes in some usable shard; the others
    // are lost in every shard, known without reading them.
    uint64_t stripesHeld() const;
    // Reads stripe s into the stripe buffer (zeros where nothing could be read)
    // and checks every packet; returns the mask of blocks with a lost packet.
    // With record set, the lost packets, records and rows are noted in the states.
    uint32_t readStripe(uint64_t stripe, Stripe& buffer, bool record);
    // Whether packet p of block j of the stripe last read was lost.
    bool packetLost(uint32_t shard, uint32_t packet) const;
    // Whether the given blocks of the buffer now match the checksums of the
    // stripe last read (a block whose checksums are lost everywhere matches).
    bool blocksMatch(Stripe& buffer, uint32_t mask) const;
    // The checksums of every block of the stripe last read, once the lost
    // blocks are rebuilt in the buffer: what a repair writes.
    const std::vector<uint32_t>& checksumsAfterRebuild(Stripe& buffer, uint32_t rebuilt);
    // Notes the stripes past stripesHeld() as lost packets of each usable shard.
    void recordLostTail();
    // The mask of shards a repair must write: lost packets or records, a
    // damaged header, missing, foreign, or of the wrong size.
    uint32_t shardsToRewrite() const;
    bool manifestToRewrite() const { return manifest_.damaged(); }
    // What in the directory would stop a repair from putting its files in
    // place ("" when nothing): asked before a repair changes anything.
    std::string repairObstacle() const;

private:
    void openManifestOnly(OpenedFile manifest, const ManifestHeader& h);
    [[noreturn]] void refuseUndescribed(const DescribedFile& manifest, const std::vector<DescribedFile>& shards) const;
    void adoptManifest(DescribedFile& manifest);
    void adoptShards(std::vector<DescribedFile>& files);
    void readRecord(ShardState& s, uint32_t shard, uint64_t stripe, bool rowKnown, bool record);
    std::string manifestPath() const { return joinPath(dirPath_, kManifestName); }

    std::string dirPath_;
    Fd dir_;
    ManifestHeader header_;
    ManifestState manifest_;
    std::vector<ShardState> shards_;
    // The stripe last read, shard-major: the checksums it should have, those
    // it has, which packets are lost, and which blocks' checksums are known.
    std::vector<uint32_t> expected_;
    std::vector<uint32_t> actual_;
    std::vector<uint8_t> lost_;
    uint32_t known_ = 0;
    std::vector<uint8_t> raw_;
    std::vector<uint32_t> own_;
};

// The result of reading every stripe once.
struct ScanResult {
    uint64_t damagedStripes = 0;
    RangeList unrepairableStripes;
    std::vector<std::string> unrepairableReasons;  // the first few, one per stripe

    void addUnrepairable(uint64_t stripe, uint32_t lostMask, const Geometry& g);
    // Stripes first to last, which no shard holds.
    void addLostEverywhere(uint64_t first, uint64_t last);
};

ScanResult scanShardSet(ShardSet& set, StripeCoder& coder, Stripe& buffer, const char* progressLabel);

// A stripe buffer for the set: block-sized only when some stripe is held, so
// a description naming large blocks costs no memory while no shard backs it.
Stripe stripeBufferFor(const ShardSet& set);

}  // namespace zorvtool

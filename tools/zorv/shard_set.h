// A shard set on disk: its manifest and its shard files, read one stripe at a
// time and checked packet by packet against the manifest.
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
    void add(uint64_t n);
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
    bool present = false;
    std::string openError;  // why a shard that exists cannot be opened
    uint64_t size = 0;
    uint64_t readErrors = 0;
    RangeList lostPackets;  // packet numbers within the shard

    bool wrongSize(uint64_t expected) const { return present && size != expected; }
};

class ShardSet {
public:
    ShardSet(const std::string& dirPath, bool exclusive);

    const ManifestHeader& header() const { return manifest_.header(); }
    const Geometry& geometry() const { return manifest_.header().geometry; }
    int dirFd() const { return dir_.get(); }
    const std::string& dirPath() const { return dirPath_; }
    std::vector<ShardState>& shards() { return shards_; }
    const std::vector<ShardState>& shards() const { return shards_; }

    // Reads stripe s into the stripe buffer (zeros where nothing could be read)
    // and checks every packet; returns the mask of blocks with a lost packet.
    // With record set, the lost packets are noted in the shard states.
    uint32_t readStripe(uint64_t stripe, Stripe& buffer, bool record);
    // Whether the given blocks of the buffer now match the checksums of the
    // stripe last read.
    bool blocksMatch(Stripe& buffer, uint32_t mask) const;
    // The mask of shards a repair must write: lost packets, missing, or of the wrong size.
    uint32_t shardsToRewrite() const;

private:
    std::string dirPath_;
    Fd dir_;
    ManifestReader manifest_;
    std::vector<ShardState> shards_;
    std::vector<uint32_t> expected_;
};

// The result of reading every stripe once.
struct ScanResult {
    uint64_t damagedStripes = 0;
    RangeList unrepairableStripes;
    std::vector<std::string> unrepairableReasons;  // the first few, one per stripe

    void addUnrepairable(uint64_t stripe, uint32_t lostMask, const Geometry& g);
};

ScanResult scanShardSet(ShardSet& set, StripeCoder& coder, Stripe& buffer, const char* progressLabel);

}  // namespace zorvtool

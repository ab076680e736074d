#include "shard_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "progress.h"

namespace zorvtool {

namespace {

constexpr size_t kReasonsKept = 5;

Fd openLockedDirectory(const std::string& path, bool exclusive) {
    Fd dir = openDirectory(path, false);
    lockDirectory(dir.get(), path, exclusive);
    return dir;
}

}  // namespace

void RangeList::add(uint64_t n) {
    ++count_;
    if (!ranges_.empty() && ranges_.back().second + 1 == n) {
        ranges_.back().second = n;
        ++listed_;
    } else if (ranges_.size() < kMaxRanges) {
        ranges_.emplace_back(n, n);
        ++listed_;
    }
}

std::string RangeList::describe() const {
    std::string out;
    for (const auto& [first, last] : ranges_) {
        if (!out.empty()) out += ", ";
        out += std::to_string(first);
        if (last > first) out += "-" + std::to_string(last);
    }
    if (count_ > listed_) out += " and " + std::to_string(count_ - listed_) + " more";
    return out;
}

ShardSet::ShardSet(const std::string& dirPath, bool exclusive)
    : dirPath_(dirPath), dir_(openLockedDirectory(dirPath, exclusive)), manifest_(dir_.get(), dirPath) {
    const uint32_t n = geometry().shards();
    shards_.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        ShardState& s = shards_[j];
        s.name = shardName(j);
        s.fd.reset(::openat(dir_.get(), s.name.c_str(), O_RDONLY | O_CLOEXEC));
        if (!s.fd) {
            if (errno != ENOENT) s.openError = std::strerror(errno);
            continue;
        }
        struct stat st;
        if (::fstat(s.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            s.openError = "not a regular file";
            s.fd.reset();
            continue;
        }
        s.present = true;
        s.size = uint64_t(st.st_size);
    }
}

uint32_t ShardSet::readStripe(uint64_t stripe, Stripe& buffer, bool record) {
    const ManifestHeader& h = header();
    manifest_.stripeChecksums(stripe, expected_);
    const uint32_t packets = h.packetsPerBlock();
    uint32_t lostMask = 0;
    for (uint32_t j = 0; j < geometry().shards(); ++j) {
        ShardState& s = shards_[j];
        uint8_t* block = buffer.block(j);
        uint64_t valid = 0;
        if (s.fd) {
            int64_t got = readFullAt(s.fd.get(), block, h.blockSize, stripe * h.blockSize);
            if (got < 0) {
                ++s.readErrors;  // an unreadable block is a lost block, which is what the parity is for
            } else {
                valid = uint64_t(got);
            }
        }
        if (valid < h.blockSize) std::memset(block + valid, 0, h.blockSize - valid);
        for (uint32_t p = 0; p < packets; ++p) {
            const uint64_t end = uint64_t(p + 1) * h.packetSize;
            bool lost = end > valid || crc32c(block + end - h.packetSize, h.packetSize) != expected_[j * packets + p];
            if (!lost) continue;
            lostMask |= 1u << j;
            if (record && s.present) s.lostPackets.add(stripe * packets + p);
        }
    }
    return lostMask;
}

bool ShardSet::blocksMatch(Stripe& buffer, uint32_t mask) const {
    const ManifestHeader& h = header();
    const uint32_t packets = h.packetsPerBlock();
    for (uint32_t j : maskToList(mask))
        for (uint32_t p = 0; p < packets; ++p)
            if (crc32c(buffer.block(j) + size_t(p) * h.packetSize, h.packetSize) != expected_[j * packets + p])
                return false;
    return true;
}

uint32_t ShardSet::shardsToRewrite() const {
    uint32_t mask = 0;
    for (uint32_t j = 0; j < shards_.size(); ++j) {
        const ShardState& s = shards_[j];
        if (!s.present || s.lostPackets.count() > 0 || s.readErrors > 0 || s.wrongSize(header().shardBytes()))
            mask |= 1u << j;
    }
    return mask;
}

void ScanResult::addUnrepairable(uint64_t stripe, uint32_t lostMask, const Geometry& g) {
    unrepairableStripes.add(stripe);
    if (unrepairableReasons.size() >= kReasonsKept) return;
    std::string names;
    for (uint32_t j : maskToList(lostMask)) names += (names.empty() ? "" : ", ") + shardName(j);
    const auto count = uint32_t(std::popcount(lostMask));
    std::string why = count > g.parityNum ? "at most " + std::to_string(g.parityNum) + " can be rebuilt"
                                          : "the code cannot rebuild this loss pattern";
    unrepairableReasons.push_back("stripe " + std::to_string(stripe) + " has " + std::to_string(count) +
                                  " shards lost (" + names + "), " + why);
}

ScanResult scanShardSet(ShardSet& set, StripeCoder& coder, Stripe& buffer, const char* progressLabel) {
    const ManifestHeader& h = set.header();
    const Geometry& g = h.geometry;
    ScanResult result;
    Progress progress(progressLabel, h.shardBytes() * g.shards());
    for (uint64_t s = 0; s < h.stripes; ++s) {
        uint32_t lost = set.readStripe(s, buffer, true);
        progress.advance(uint64_t(h.blockSize) * g.shards());
        if (lost == 0) continue;
        ++result.damagedStripes;
        if (coder.canRebuild(lost)) continue;
        result.addUnrepairable(s, lost, g);
    }
    return result;
}

}  // namespace zorvtool

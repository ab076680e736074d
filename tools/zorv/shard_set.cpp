#include "shard_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "progress.h"

namespace zorvtool {

namespace {

constexpr size_t kReasonsKept = 5;
// A format 1 table is read whole before use; past this size only when some
// shard is as long as the manifest says, so a crafted manifest cannot make a
// run read gigabytes that no shard backs.
constexpr uint64_t kUnbackedTableLimit = 1 << 20;

Fd openLockedDirectory(const std::string& path, bool exclusive) {
    Fd dir = openDirectory(path, false);
    lockDirectory(dir.get(), path, exclusive);
    return dir;
}

// Reads and checks the header at the start of an open file.
HeaderCheck readHeader(const OpenedFile& f, HeaderKind kind) {
    std::array<uint8_t, kHeaderBytes> head{};
    const int64_t got = readFullAt(f.fd.get(), head.data(), head.size(), 0);
    if (got < 0) {
        HeaderCheck c;
        c.why = errnoMessage("cannot be read");
        return c;
    }
    return checkHeader(head.data(), uint64_t(got), kind);
}

// How a manifest that cannot be used as it is looks, for the reports.
std::string manifestFault(const OpenedFile& f, const HeaderCheck& c) {
    if (!f.fd) return f.why.empty() ? "missing" : "unreadable (" + f.why + ")";
    return "damaged: " + c.why;
}

DescribedFile describedFile(int dirFd, const std::string& name, HeaderKind kind) {
    DescribedFile d;
    d.file = openRegularAt(dirFd, name);
    if (d.file.fd) d.check = readHeader(d.file, kind);
    return d;
}

struct Candidate {
    ManifestHeader header;
    uint32_t votes = 0;
};

void vote(std::vector<Candidate>& candidates, const ManifestHeader& h) {
    for (Candidate& c : candidates) {
        if (c.header.sameSet(h)) {
            ++c.votes;
            return;
        }
    }
    candidates.push_back({h, 1});
}

// The description most copies agree on, the manifest's on a tie; none when
// no header can be read.
std::optional<ManifestHeader> mostAgreed(const DescribedFile& manifest, const std::vector<DescribedFile>& shards) {
    std::vector<Candidate> candidates;
    if (manifest.check.ok) vote(candidates, manifest.check.header);
    for (const DescribedFile& d : shards)
        if (d.check.ok) vote(candidates, d.check.header);
    if (candidates.empty()) return std::nullopt;
    return std::max_element(candidates.begin(), candidates.end(),
                            [](const Candidate& a, const Candidate& b) { return a.votes < b.votes; })
        ->header;
}

std::string sizeMismatch(uint64_t size, uint64_t expected) {
    return std::string(size < expected ? "is truncated" : "has trailing bytes") + " (" + std::to_string(size) +
           " bytes, expected " + std::to_string(expected) + ")";
}

}  // namespace

void RangeList::addRange(uint64_t first, uint64_t last) {
    const uint64_t n = last - first + 1;
    count_ += n;
    if (!ranges_.empty() && ranges_.back().second + 1 == first) {
        ranges_.back().second = last;
        listed_ += n;
    } else if (ranges_.size() < kMaxRanges) {
        ranges_.emplace_back(first, last);
        listed_ += n;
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
    : dirPath_(dirPath), dir_(openLockedDirectory(dirPath, exclusive)) {
    DescribedFile manifest = describedFile(dir_.get(), kManifestName, HeaderKind::kManifest);
    if (manifest.check.ok && !manifest.check.header.hasCopies()) {
        openManifestOnly(std::move(manifest.file), manifest.check.header);
        return;
    }
    std::vector<DescribedFile> shards;
    for (uint32_t j = 0; j < kMaxShards; ++j) shards.push_back(describedFile(dir_.get(), shardName(j), HeaderKind::kShard));
    std::optional<ManifestHeader> agreed = mostAgreed(manifest, shards);
    if (!agreed) refuseUndescribed(manifest, shards);
    header_ = *agreed;
    adoptManifest(manifest);
    adoptShards(shards);
}

[[noreturn]] void ShardSet::refuseUndescribed(const DescribedFile& manifest,
                                              const std::vector<DescribedFile>& shards) const {
    // A set this build cannot read is named as such: its files may well be sound.
    if (manifest.check.unserved)
        throw Failure(manifestPath() + " " + manifest.check.why + "; it serves:" + servedGeometries());
    for (uint32_t j = 0; j < shards.size(); ++j)
        if (shards[j].check.unserved)
            throw Failure(joinPath(dirPath_, shardName(j)) + " " + shards[j].check.why + "; it serves:" +
                          servedGeometries());
    if (!manifest.file.fd && manifest.file.why.empty())
        throw Failure(dirPath_ + " holds no manifest (" + kManifestName +
                      ") and no shard with a copy of it: not a zorv shard set");
    if (!manifest.file.fd) throw Failure("cannot open " + manifestPath() + ": " + manifest.file.why);
    throw Failure(manifestPath() + " " + manifest.check.why +
                  (manifest.check.why == "fails its checksum" ? ": the manifest is damaged" : ""));
}

void ShardSet::adoptManifest(DescribedFile& manifest) {
    const HeaderCheck& c = manifest.check;
    if (!manifest.file.fd || !c.ok) manifest_.fault = manifestFault(manifest.file, c);
    else if (!c.header.sameSet(header_)) manifest_.fault = "damaged: describes another set than its shards";
    else if (manifest.file.size != header_.manifestBytes())
        manifest_.fault = "damaged: " + sizeMismatch(manifest.file.size, header_.manifestBytes());
    else manifest_.fd = std::move(manifest.file.fd);  // sound so far: its rows are checked as they are read
}

void ShardSet::adoptShards(std::vector<DescribedFile>& files) {
    const uint32_t n = geometry().shards();
    shards_.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        ShardState& s = shards_[j];
        const HeaderCheck& c = files[j].check;
        s.name = shardName(j);
        s.openError = files[j].file.why;
        if (!files[j].file.fd) continue;
        s.present = true;
        s.size = files[j].file.size;
        s.fd = std::move(files[j].file.fd);
        if (c.ok && c.header.sameSet(header_)) {
            s.usable = c.shard == j;
            if (!s.usable) s.headerFault = "holds " + shardName(c.shard) + " of this set";
        } else if (c.ok) {
            s.headerFault = "belongs to another set";
        } else {
            // Its records are keyed to this set and place, so its blocks can still be trusted one by one.
            s.usable = true;
            if (s.size >= kHeaderBytes) s.headerFault = "header damaged (" + c.why + ")";
        }
    }
}

void ShardSet::openManifestOnly(OpenedFile manifest, const ManifestHeader& h) {
    header_ = h;
    if (manifest.size != h.manifestBytes()) throw Failure(manifestPath() + " " + sizeMismatch(manifest.size, h.manifestBytes()));
    const uint32_t n = geometry().shards();
    shards_.resize(n);
    uint64_t longest = 0;
    for (uint32_t j = 0; j < n; ++j) {
        ShardState& s = shards_[j];
        s.name = shardName(j);
        OpenedFile f = openRegularAt(dir_.get(), s.name);
        s.openError = f.why;
        if (!f.fd) continue;
        s.present = s.usable = true;
        s.size = f.size;
        s.fd = std::move(f.fd);
        longest = std::max(longest, s.size);
    }
    if (h.tableBytes() > kUnbackedTableLimit && longest < h.shardBytes())
        throw Failure(manifestPath() + " names shards of " + std::to_string(h.shardBytes()) +
                      " bytes, but the longest here has " + std::to_string(longest) +
                      ": it does not describe these shards");
    checkManifestOnlyTable(manifest.fd.get(), h, manifestPath());
    manifest_.fd = std::move(manifest.fd);
}

uint64_t ShardSet::stripesHeld() const {
    const ManifestHeader& h = header_;
    uint64_t held = 0;
    for (const ShardState& s : shards_) {
        if (!s.usable || s.size <= h.shardHeaderBytes()) continue;
        const uint64_t bytes = s.size - h.shardHeaderBytes();
        held = std::max(held, bytes / h.unitBytes() + (bytes % h.unitBytes() != 0));
    }
    return std::min(held, h.stripes);
}

void ShardSet::readRecord(ShardState& s, uint32_t shard, uint64_t stripe, bool rowKnown, bool record) {
    const ManifestHeader& h = header_;
    const uint32_t packets = h.packetsPerBlock();
    raw_.resize(h.recordBytes());
    const int64_t got = readFullAt(s.fd.get(), raw_.data(), raw_.size(), h.unitOffset(stripe) + h.blockSize);
    if (got < 0) {
        ++s.readErrors;
        return;
    }
    if (uint64_t(got) < raw_.size()) return;  // past the shard's end: its size says so
    own_.resize(packets);
    bool sound = decodeChecksums(h, shard, stripe, raw_.data(), packets, own_.data());
    uint32_t* expected = expected_.data() + size_t(shard) * packets;
    if (sound && rowKnown) {
        sound = std::equal(own_.begin(), own_.end(), expected);
    } else if (sound) {
        std::copy(own_.begin(), own_.end(), expected);
        known_ |= 1u << shard;
    }
    if (!sound && record) s.badRecords.add(stripe);
}

uint32_t ShardSet::readStripe(uint64_t stripe, Stripe& buffer, bool record) {
    const ManifestHeader& h = header_;
    const uint32_t n = geometry().shards();
    const uint32_t packets = h.packetsPerBlock();
    expected_.assign(size_t(n) * packets, 0);
    actual_.assign(size_t(n) * packets, 0);
    lost_.assign(size_t(n) * packets, 0);
    known_ = 0;

    // The manifest's row names every block's checksums; a record fills in a block's own when the row fails.
    bool rowKnown = false;
    if (manifest_.fd) {
        raw_.resize(h.rowBytes());
        const int64_t got = readFullAt(manifest_.fd.get(), raw_.data(), raw_.size(), h.rowOffset(stripe));
        rowKnown = got == int64_t(raw_.size()) &&
                   decodeChecksums(h, kWholeRow, stripe, raw_.data(), expected_.size(), expected_.data());
        if (!rowKnown && !h.hasCopies()) {
            if (got < 0) throw Failure(errnoMessage("cannot read " + manifestPath()));
            throw Failure(manifestPath() + " was truncated while in use");
        }
        if (!rowKnown && record) manifest_.badRows.add(stripe);
        if (rowKnown) known_ = n == 32 ? ~0u : (1u << n) - 1;
    }

    uint32_t lostMask = 0;
    for (uint32_t j = 0; j < n; ++j) {
        ShardState& s = shards_[j];
        uint8_t* block = buffer.block(j);
        uint64_t valid = 0;
        if (s.usable) {
            const int64_t got = readFullAt(s.fd.get(), block, h.blockSize, h.unitOffset(stripe));
            if (got < 0) {
                ++s.readErrors;  // an unreadable block is a lost block, which is what the parity is for
            } else {
                valid = uint64_t(got);
            }
            if (h.hasCopies()) readRecord(s, j, stripe, rowKnown, record);
        }
        if (valid < h.blockSize) std::memset(block + valid, 0, h.blockSize - valid);
        const bool known = (known_ >> j) & 1u;
        for (uint32_t p = 0; p < packets; ++p) {
            const size_t i = size_t(j) * packets + p;
            const uint64_t end = uint64_t(p + 1) * h.packetSize;
            if (end <= valid) actual_[i] = crc32c(block + end - h.packetSize, h.packetSize);
            if (known && end <= valid && actual_[i] == expected_[i]) continue;
            lost_[i] = 1;
            lostMask |= 1u << j;
            if (record && s.usable) s.lostPackets.add(stripe * packets + p);
        }
    }
    return lostMask;
}

bool ShardSet::packetLost(uint32_t shard, uint32_t packet) const {
    return lost_[size_t(shard) * header_.packetsPerBlock() + packet] != 0;
}

bool ShardSet::blocksMatch(Stripe& buffer, uint32_t mask) const {
    const ManifestHeader& h = header_;
    const uint32_t packets = h.packetsPerBlock();
    for (uint32_t j : maskToList(mask & known_))
        for (uint32_t p = 0; p < packets; ++p)
            if (crc32c(buffer.block(j) + size_t(p) * h.packetSize, h.packetSize) != expected_[size_t(j) * packets + p])
                return false;
    return true;
}

const std::vector<uint32_t>& ShardSet::checksumsAfterRebuild(Stripe& buffer, uint32_t rebuilt) {
    const ManifestHeader& h = header_;
    const uint32_t packets = h.packetsPerBlock();
    for (uint32_t j : maskToList(rebuilt))
        for (uint32_t p = 0; p < packets; ++p)
            actual_[size_t(j) * packets + p] = crc32c(buffer.block(j) + size_t(p) * h.packetSize, h.packetSize);
    return actual_;
}

void ShardSet::recordLostTail() {
    const uint64_t held = stripesHeld();
    const uint64_t packets = header_.packetsPerBlock();
    if (held >= header_.stripes) return;
    for (ShardState& s : shards_)
        if (s.usable) s.lostPackets.addRange(held * packets, header_.stripes * packets - 1);
}

uint32_t ShardSet::shardsToRewrite() const {
    uint32_t mask = 0;
    for (uint32_t j = 0; j < shards_.size(); ++j) {
        const ShardState& s = shards_[j];
        if (!s.usable || !s.headerFault.empty() || s.lostPackets.count() > 0 || s.badRecords.count() > 0 ||
            s.readErrors > 0 || s.wrongSize(header_.shardBytes()))
            mask |= 1u << j;
    }
    return mask;
}

std::string ShardSet::repairObstacle() const {
    // A rename replaces any file but a directory.
    for (uint32_t j : maskToList(shardsToRewrite()))
        if (isDirectoryAt(dir_.get(), shards_[j].name))
            return joinPath(dirPath_, shards_[j].name) + " is a directory, which a repair does not replace";
    if (manifestToRewrite() && isDirectoryAt(dir_.get(), kManifestName))
        return manifestPath() + " is a directory, which a repair does not replace";
    return "";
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

void ScanResult::addLostEverywhere(uint64_t first, uint64_t last) {
    unrepairableStripes.addRange(first, last);
    if (unrepairableReasons.size() >= kReasonsKept) return;
    unrepairableReasons.push_back(first == last ? "no shard holds stripe " + std::to_string(first)
                                                : "no shard holds stripes " + std::to_string(first) + "-" +
                                                      std::to_string(last));
}

ScanResult scanShardSet(ShardSet& set, StripeCoder& coder, Stripe& buffer, const char* progressLabel) {
    const ManifestHeader& h = set.header();
    const Geometry& g = h.geometry;
    const uint64_t held = set.stripesHeld();
    ScanResult result;
    Progress progress(progressLabel, h.unitBytes() * held * g.shards());
    for (uint64_t s = 0; s < held; ++s) {
        uint32_t lost = set.readStripe(s, buffer, true);
        progress.advance(h.unitBytes() * g.shards());
        if (lost == 0) continue;
        ++result.damagedStripes;
        if (coder.canRebuild(lost)) continue;
        result.addUnrepairable(s, lost, g);
    }
    if (held < h.stripes) {
        result.damagedStripes += h.stripes - held;
        result.addLostEverywhere(held, h.stripes - 1);
        set.recordLostTail();
    }
    return result;
}

Stripe stripeBufferFor(const ShardSet& set) {
    return Stripe(set.geometry(), set.stripesHeld() > 0 ? set.header().blockSize : 0);
}

}  // namespace zorvtool

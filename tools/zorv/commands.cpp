/*
 * Carries out encoding, verifying, repairing and decoding for a directory of shards and a
 * manifest. Encoding passes the input stripe by stripe through a StripeCoder to a SetWriter; the
 * other commands open a ShardSet, and repair and decode use the mask of lost shards from
 * readStripe to rebuild a stripe in memory before writing it. New files take their place only in a
 * commit that follows the last check, so a Failure before it leaves an existing set or output file
 * as it was. Standard output has no such step, and decode therefore treats it separately. Results
 * are returned as exit codes, while errors that stop a command are thrown.
 */
#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "files.h"
#include "manifest.h"
#include "progress.h"
#include "set_writer.h"
#include "shard_set.h"

namespace zorvtool {

namespace {

// Gives 12 for (10, 4) and 0 for (0, 4). The step must not be zero, and n + step - 1 must fit in
// 64 bits.
uint64_t roundUp(uint64_t n, uint64_t step) { return (n + step - 1) / step * step; }

// The order of the tests matters: the code type is checked before its packet step is looked up,
// and a packet size of zero is refused before the block size is divided by it. A block size of
// zero passes, since it asks chooseBlockSize to pick one.
void checkEncodeOptions(const EncodeOptions& o) {
    const Geometry& g = o.geometry;
    if (g.codeType > 2) throw Failure("--type must be 0, 1 or 2, not " + std::to_string(g.codeType));
    const uint32_t step = packetStep(g.codeType);
    if (o.packetSize == 0 || o.packetSize % step != 0 || o.packetSize > kMaxBlockSize)
        throw Failure("--packet must be a multiple of " + std::to_string(step) + " bytes with code type " +
                      std::to_string(g.codeType) + " (at most " + std::to_string(kMaxBlockSize) + "), not " +
                      std::to_string(o.packetSize));
    if (o.blockSize != 0 && (o.blockSize % o.packetSize != 0 || o.blockSize > kMaxBlockSize))
        throw Failure("--block must be a multiple of the packet size (" + std::to_string(o.packetSize) +
                      ") and at most " + std::to_string(kMaxBlockSize) + ", not " + std::to_string(o.blockSize));
    if (!isServed(g))
        throw Failure("this build of libzorv does not serve " + std::to_string(g.dataNum) + " data + " +
                      std::to_string(g.parityNum) + " parity shards with code type " + std::to_string(g.codeType) +
                      "; it serves:" + servedGeometries());
}

// Blocks of about a mebibyte keep a stripe in a few tens of MiB whatever the
// file size; a small file gets one stripe of blocks just large enough. A
// stream of unknown length gets the usual size.
uint32_t chooseBlockSize(const EncodeOptions& o, const struct stat& st) {
    if (o.blockSize != 0) return o.blockSize;
    const uint64_t target = std::max<uint64_t>(o.packetSize, roundUp(kDefaultBlockTarget, o.packetSize));
    if (!S_ISREG(st.st_mode)) return uint32_t(target);
    // The share of one data shard, rounded up twice: a file of 1,000,000 bytes over 10 data shards
    // gives 100,000, then 102,400 with 4096-byte packets. The clamp gives an empty file one packet
    // per block, so the result is not zero, and holds large files at the target.
    const uint64_t perShard = roundUp(uint64_t(st.st_size), o.geometry.dataNum) / o.geometry.dataNum;
    return uint32_t(std::clamp<uint64_t>(roundUp(perShard, o.packetSize), o.packetSize, target));
}

// Every name a set's file can have: shard.00 to shard.31 and the manifest.
std::vector<std::string> setFileNames() {
    // All 32 names are listed whatever the geometry in hand, so the clean-up of temporaries also
    // covers names that a wider set would have used.
    std::vector<std::string> names;
    for (uint32_t j = 0; j < kMaxShards; ++j) names.push_back(shardName(j));
    names.push_back(kManifestName);
    return names;
}

void refuseExistingShards(int dirFd, const std::string& dir) {
    // The manifest is looked for first because its presence decides the advice: a whole set is to
    // be moved or avoided, while shards alone point to an interrupted encode or a lost manifest.
    if (existsAt(dirFd, kManifestName))
        throw Failure(dir + " already holds shards (" + kManifestName +
                      "); nothing was written: remove them or choose another directory with -o");
    for (uint32_t j = 0; j < 100; ++j) {
        if (!existsAt(dirFd, shardName(j))) continue;
        // Shards without a manifest: an encode stopped between its renames, or the manifest was lost.
        throw Failure(dir + " already holds shards (" + shardName(j) + ") but no " + kManifestName +
                      ": the set there is incomplete (an encode into it was interrupted, or its manifest was "
                      "lost: zorv verify " + dir + " tells whether its shards still form a set); nothing was "
                      "written: clear it with rm " + joinPath(dir, "shard.??") +
                      " or choose another directory with -o");
    }
}

// An input that changes while it is read gives a set of neither version.
void checkInputUnchanged(int fd, const struct stat& before, uint64_t expected, uint64_t read,
                         const std::string& name) {
    struct stat after;
    // The open descriptor is examined again, not the path, so replacing the file under its name
    // does not confuse the comparison.
    if (::fstat(fd, &after) != 0) throw Failure(errnoMessage("cannot stat " + name));
    // All four must agree: size, both parts of the modification time, and the count of bytes read
    // against the count expected from the starting position. An edit that keeps the length still
    // shows in the time.
    if (after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec && read == expected)
        return;
    throw Failure(name + " changed while it was encoded (" + std::to_string(before.st_size) + " bytes at the start, " +
                  std::to_string(after.st_size) + " at the end, " + std::to_string(read) +
                  " read); nothing was written");
}

void syncDirectory(int dirFd, const std::string& dir) { syncFd(dirFd, dir); }

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void describeSet(const ShardSet& set) {
    const ManifestHeader& h = set.header();
    std::printf("%s: %s, %u-byte packets, %u-byte blocks, %s, original file of %llu bytes%s\n",
                set.dirPath().c_str(), h.geometry.describe().c_str(), h.packetSize, h.blockSize,
                plural(h.stripes, "stripe", "stripes").c_str(), static_cast<unsigned long long>(h.fileSize),
                h.hasCopies() ? "" : " (format 1: the manifest has no copies in the shards)");
}

// The tests go from the worst condition down: an absent or unusable shard has one reason and
// returns at once, while a usable one collects all its faults, joined by semicolons. The exact
// word "intact" is also a signal, since runVerify compares against it to count damaged shards.
std::string shardCondition(const ShardState& s, const ManifestHeader& h) {
    if (!s.present) return s.openError.empty() ? "missing" : "unreadable (" + s.openError + ")";
    if (!s.usable) return s.headerFault;
    const uint64_t total = h.stripes * h.packetsPerBlock();
    std::string out = s.headerFault;
    auto add = [&out](const std::string& part) { out += (out.empty() ? "" : "; ") + part; };
    if (s.wrongSize(h.shardBytes()))
        add("wrong size: " + std::to_string(s.size) + " bytes, expected " + std::to_string(h.shardBytes()));
    if (s.readErrors > 0) add(plural(s.readErrors, "block", "blocks") + " could not be read");
    // The word "corrupt" leads only when no other fault has been named; after a wrong size, the
    // lost packets are simply added behind a semicolon.
    if (s.lostPackets.count() > 0)
        add((out.empty() ? "corrupt: " : "") + std::to_string(s.lostPackets.count()) + " of " +
            std::to_string(total) + " packets lost (packets " + s.lostPackets.describe() + ")");
    if (s.badRecords.count() > 0)
        add(plural(s.badRecords.count(), "checksum record", "checksum records") + " damaged (stripes " +
            s.badRecords.describe() + ")");
    return out.empty() ? "intact" : out;
}

std::string manifestCondition(const ShardSet& set) {
    const ManifestState& m = set.manifest();
    // A fault of the whole manifest hides the row details. runVerify compares the returned text
    // with "intact" and "missing", so those two words must not be reworded here alone.
    if (!m.fault.empty()) return m.fault;
    if (m.badRows.count() > 0)
        return "damaged: " + std::to_string(m.badRows.count()) + " of " + std::to_string(set.header().stripes) +
               " rows fail their checksums (stripes " + m.badRows.describe() + ")";
    return "intact";
}

void warnWrongSizes(const ShardSet& set) {
    for (const ShardState& s : set.shards())
        if (s.wrongSize(set.header().shardBytes()))
            std::fprintf(stderr, "zorv: %s is %llu bytes, expected %llu\n", joinPath(set.dirPath(), s.name).c_str(),
                         static_cast<unsigned long long>(s.size),
                         static_cast<unsigned long long>(set.header().shardBytes()));
}

std::string unrepairableMessage(const ScanResult& scan) {
    const uint64_t n = scan.unrepairableStripes.count();
    std::string out = plural(n, "stripe", "stripes") + " cannot be rebuilt";
    if (n > 1) out += " (" + scan.unrepairableStripes.describe() + ")";
    for (size_t i = 0; i < scan.unrepairableReasons.size(); ++i) out += (i == 0 ? ": " : "; ") + scan.unrepairableReasons[i];
    // The scan may hold fewer reasons than there are failed stripes; the dots show that some were
    // left out. Five stripes with three reasons end in "; ...".
    if (n > scan.unrepairableReasons.size()) out += "; ...";
    return out;
}

// Shifting a 32-bit value by 32 is undefined in C++, so a full set of 32 shards is handled apart.
// Fourteen shards give 0x3FFF.
uint32_t allShards(const Geometry& g) { return g.shards() == 32 ? ~0u : (1u << g.shards()) - 1; }

// Byte ranges of the output, added in ascending order and merged.
class ByteRanges {
public:
    // Both ends are inclusive: adding 0-4095 and then 4096-8191 leaves the single range 0-8191 and
    // a total of 8192 bytes. Ranges must not overlap, because the total is a plain sum.
    void add(uint64_t first, uint64_t last) {
        if (!ranges_.empty() && ranges_.back().second + 1 == first) ranges_.back().second = last;
        else ranges_.emplace_back(first, last);
        bytes_ += last - first + 1;
    }
    uint64_t bytes() const { return bytes_; }
    const std::vector<std::pair<uint64_t, uint64_t>>& ranges() const { return ranges_; }

private:
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;
    uint64_t bytes_ = 0;
};

// Where decode writes: a pending file renamed into place at the end, or
// standard output, which cannot be taken back.
class DecodeOutput {
public:
    DecodeOutput(const std::string& output, bool force) : name_(output), force_(force), stdout_(output == "-") {
        // For standard output dirFd_ and file_ stay empty, and it is the empty file_ that write,
        // zeros and commit go by.
        if (stdout_) {
            name_ = "standard output";
            return;
        }
        const size_t slash = output.find_last_of('/');
        // The directory is needed apart from the name because the pending file is created inside
        // it: "out" gives ".", "/out" gives "/", and "a/b/out" gives "a/b".
        dir_ = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
        const std::string file = slash == std::string::npos ? output : output.substr(slash + 1);
        // A path ending in a slash leaves an empty name here and is refused like "." and "..".
        if (file.empty() || file == "." || file == "..") throw Failure("-o needs a file name, not " + output);
        dirFd_ = openDirectory(dir_, false);
        // Checked before any decoding, so that a long run does not end in a refusal. commit is
        // given force_ again because the name may have been taken meanwhile.
        if (existsAt(dirFd_.get(), file) && !force)
            throw Failure(output + " already exists; nothing was written (--force replaces it)");
        file_.emplace(dirFd_.get(), dir_, file, 0666);
    }
    bool toStdout() const { return stdout_; }
    const std::string& name() const { return name_; }

    void write(const uint8_t* data, size_t n, uint64_t offset) {
        // The offset counts only for a file. Standard output takes bytes in the order of the
        // calls, so callers must write from zero upwards without gaps.
        if (file_) writeFullAt(file_->fd(), data, n, offset, name_);
        else writeFull(STDOUT_FILENO, data, n, name_);
    }
    // Zeros from offset to the file size: holes in a file, bytes on standard output.
    void zeros(uint64_t offset, uint64_t size) {
        if (file_) {
            // Extending a file with ftruncate makes the new part read as zeros without writing it.
            // This relies on nothing having been written beyond offset.
            if (::ftruncate(file_->fd(), static_cast<off_t>(size)) != 0)
                throw Failure(errnoMessage("cannot write " + name_));
            return;
        }
        // The buffer is at most 1 MiB and is written repeatedly: 2.5 MiB go out as two full pieces
        // and a half. With nothing left to fill, the buffer is empty and the loop does not run.
        std::vector<uint8_t> zero(size_t(std::min<uint64_t>(size - offset, 1 << 20)), 0);
        for (uint64_t at = offset; at < size;) {
            const size_t n = size_t(std::min<uint64_t>(zero.size(), size - at));
            writeFull(STDOUT_FILENO, zero.data(), n, name_);
            at += n;
        }
    }
    void commit() {
        if (!file_) return;
        file_->commit(force_);
        syncDirectory(dirFd_.get(), dir_);
    }

private:
    std::string name_;
    bool force_;
    bool stdout_;
    std::string dir_;
    Fd dirFd_;
    std::optional<PendingFile> file_;
};

// In a stripe that cannot be rebuilt, the data packets that were read intact
// stay; the lost ones become zeros and are listed.
void zeroLostData(const ShardSet& set, Stripe& stripe, uint64_t s, uint32_t dataLost, ByteRanges& lost) {
    const ManifestHeader& h = set.header();
    // Only data shards are passed in, and they are visited in ascending order, which gives
    // ByteRanges the ascending offsets it needs.
    for (uint32_t j : maskToList(dataLost)) {
        for (uint32_t p = 0; p < h.packetsPerBlock(); ++p) {
            // packetLost takes no stripe number, so it speaks of the stripe read last. This
            // function must run before the next readStripe.
            if (!set.packetLost(j, p)) continue;
            std::memset(stripe.block(j) + size_t(p) * h.packetSize, 0, h.packetSize);
            // The position in the original file: with 10 data blocks of 1 MiB and 4096-byte
            // packets, stripe 2, shard 3, packet 5 starts at 20971520 + 3145728 + 20480 =
            // 24137728.
            const uint64_t first = s * h.stripeDataBytes() + uint64_t(j) * h.blockSize + uint64_t(p) * h.packetSize;
            // Packets wholly beyond the end of the file are padding and are not reported as lost.
            // One that straddles the end is cut: in a file of 10,000 bytes, the packet at 8192 is
            // listed as 8192-9999.
            if (first >= h.fileSize) continue;
            lost.add(first, std::min<uint64_t>(first + h.packetSize, h.fileSize) - 1);
        }
    }
}

void reportLostBytes(const std::string& dir, const std::string& output, const ScanResult& failed,
                     const ByteRanges& lost, uint64_t fileSize) {
    std::fprintf(stderr, "zorv: %s: %s\n", dir.c_str(), unrepairableMessage(failed).c_str());
    std::fprintf(stderr, "zorv: %s: %llu of %llu bytes could not be recovered and are zeros:\n", output.c_str(),
                 static_cast<unsigned long long>(lost.bytes()), static_cast<unsigned long long>(fileSize));
    for (const auto& [first, last] : lost.ranges())
        std::fprintf(stderr, "zorv:   lost bytes %llu-%llu (%llu bytes)\n", static_cast<unsigned long long>(first),
                     static_cast<unsigned long long>(last), static_cast<unsigned long long>(last - first + 1));
}

}  // namespace

int runEncode(const EncodeOptions& o) {
    checkEncodeOptions(o);
    const Geometry& g = o.geometry;

    const bool fromStdin = o.input == "-";
    const std::string inputName = fromStdin ? "standard input" : o.input;
    // Standard input is duplicated so that in has a descriptor of its own and descriptor 0 stays
    // open. The duplicate shares the file position, which the lseek below depends on.
    Fd in(fromStdin ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw Failure(errnoMessage("cannot open " + inputName));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) throw Failure(errnoMessage("cannot stat " + inputName));
    if (S_ISDIR(st.st_mode)) throw Failure(o.input + " is a directory");
    // FILE.zorv only makes sense beside a regular file: /dev/stdin.zorv would not do.
    if (!S_ISREG(st.st_mode) && o.outputDir.empty())
        throw Failure(inputName + " is not a regular file: name the set's directory with -o DIR");
    const bool regular = S_ISREG(st.st_mode);
    uint64_t expected = 0;
    if (regular) {
        // A redirected standard input may already have been read in part, so only the rest is
        // expected: size 1000 at position 300 leaves 700. A failed lseek counts as position 0, and
        // a position beyond the end leaves 0 instead of wrapping round.
        const off_t start = ::lseek(in.get(), 0, SEEK_CUR);
        expected = uint64_t(st.st_size) - std::min<uint64_t>(uint64_t(st.st_size), start > 0 ? uint64_t(start) : 0);
    }
    const uint32_t block = chooseBlockSize(o, st);

    const std::string dir = o.outputDir.empty() ? o.input + ".zorv" : o.outputDir;
    Fd dirFd = openDirectory(dir, true);
    // The lock comes before the check and the clean-up, so that another run taking the same lock
    // cannot add shards between them or lose its temporaries to this one.
    lockDirectory(dirFd.get(), dir, true);
    refuseExistingShards(dirFd.get(), dir);
    removeStaleTemporaries(dirFd.get(), setFileNames());

    ManifestHeader h;
    h.geometry = g;
    h.packetSize = o.packetSize;
    h.blockSize = block;
    h.setId = randomBits();
    std::vector<uint32_t> every = maskToList(allShards(g));
    // The header given here still has no stripe count, file size or checksum; these are known only
    // after the loop and reach the writer through finish.
    SetWriter writer(dirFd.get(), dir, h, every, true);

    StripeCoder coder(g, o.packetSize);
    Stripe stripe(g, block);
    const size_t stripeData = size_t(g.dataNum) * block;
    const uint32_t packets = block / o.packetSize;
    std::vector<uint32_t> checksums(size_t(g.shards()) * packets);
    // CRC-32C starts from all ones and is complemented at the end. The running value stays
    // uncomplemented between stripes so that it can be extended.
    uint32_t fileCrc = 0xFFFFFFFFu;
    Progress progress("encoding", regular ? expected : 0);
    for (;;) {
        const size_t got = readFull(in.get(), stripe.block(0), stripeData, inputName);
        // Reached when the input is empty, which gives a set with no stripes, or when its length
        // is an exact multiple of the stripe's data.
        if (got == 0) break;
        // The buffer still holds the previous stripe, so the tail must be cleared before parity
        // and checksums are taken over whole blocks. The padding is left out of fileCrc and
        // fileSize, which is how decode knows where to cut.
        std::memset(stripe.block(0) + got, 0, stripeData - got);
        fileCrc = crc32cExtend(fileCrc, stripe.block(0), got);
        coder.encode(stripe);
        // The parity shards are included, so this must come after the encode. The order is shard
        // by shard, packet by packet within it.
        for (uint32_t j = 0; j < g.shards(); ++j)
            for (uint32_t p = 0; p < packets; ++p)
                checksums[j * packets + p] = crc32c(stripe.block(j) + size_t(p) * o.packetSize, o.packetSize);
        // h.stripes is the index of this stripe until the increment below turns it into the count.
        writer.writeStripe(h.stripes, stripe, checksums);
        ++h.stripes;
        h.fileSize += got;
        progress.advance(got);
        // A short read means the end of input, so a further read is not needed.
        if (got < stripeData) break;
    }
    progress.finish();
    // Must stand before finish and commit, since its Failure promises that nothing was written. A
    // pipe has no size to compare and is not checked.
    if (regular) checkInputUnchanged(in.get(), st, expected, h.fileSize, inputName);
    h.fileCrc = ~fileCrc;
    writer.finish(h);
    // Shards first, the manifest last: a set without its manifest is never taken for a complete one.
    writer.commit(false);
    // The renames are entries in the directory, so the directory itself is synced after them, and
    // success is reported only then.
    syncDirectory(dirFd.get(), dir);
    std::printf("%s: %llu bytes encoded as %s into %s: %s of %llu bytes\n", inputName.c_str(),
                static_cast<unsigned long long>(h.fileSize), g.describe().c_str(), dir.c_str(),
                plural(g.shards(), "shard", "shards").c_str(), static_cast<unsigned long long>(h.shardBytes()));
    return kExitOk;
}

int runVerify(const std::string& dir) {
    ShardSet set(dir, false);
    const ManifestHeader& h = set.header();
    StripeCoder coder(h.geometry, h.packetSize);
    Stripe stripe = stripeBufferFor(set);
    // The scan must come before the report, which prints the shard and manifest states held in the
    // set.
    ScanResult scan = scanShardSet(set, coder, stripe, "verifying");

    describeSet(set);
    const std::string manifest = manifestCondition(set);
    std::printf("  %s  %s\n", kManifestName, manifest.c_str());
    uint32_t damaged = 0;
    for (uint32_t j = 0; j < set.shards().size(); ++j) {
        std::string condition = shardCondition(set.shards()[j], h);
        damaged += condition != "intact";
        std::printf("  %s  %-16s %s\n", set.shards()[j].name.c_str(), h.geometry.shardRole(j).c_str(),
                    condition.c_str());
    }
    const bool manifestDamaged = manifest != "intact";
    if (damaged == 0 && !manifestDamaged) {
        std::printf("all %u shards intact\n", h.geometry.shards());
        return kExitOk;
    }
    // Faults of the manifest other than "missing" are summed up as "damaged" here; the line
    // printed for it above has the details.
    if (damaged == 0)
        std::printf("the manifest is %s, all %u shards intact\n", manifest == "missing" ? "missing" : "damaged",
                    h.geometry.shards());
    else
        std::printf("%s%u of %u shards damaged, %s of %llu affected\n", manifestDamaged ? "the manifest and " : "",
                    damaged, h.geometry.shards(), plural(scan.damagedStripes, "stripe", "stripes").c_str(),
                    static_cast<unsigned long long>(h.stripes));
    // Stripes beyond rebuilding are decided first, because moving an obstacle away would not help
    // them. The exit code then separates three cases: unrepairable, blocked by an obstacle, and
    // damaged but repairable.
    if (scan.unrepairableStripes.count() > 0) {
        std::printf("repairable: no: %s\n", unrepairableMessage(scan).c_str());
        return kExitUnrepairable;
    }
    // The same check a repair makes before it changes anything.
    const std::string obstacle = set.repairObstacle();
    if (!obstacle.empty()) {
        std::printf("repairable: not as it is: %s; move it away, then zorv repair %s\n", obstacle.c_str(),
                    dir.c_str());
        return kExitError;
    }
    std::printf("repairable: yes (zorv repair %s)\n", dir.c_str());
    return kExitDamaged;
}

int runRepair(const std::string& dir) {
    ShardSet set(dir, true);
    const ManifestHeader& h = set.header();
    const Geometry& g = h.geometry;
    removeStaleTemporaries(set.dirFd(), setFileNames());
    StripeCoder coder(g, h.packetSize);
    Stripe stripe = stripeBufferFor(set);
    ScanResult scan = scanShardSet(set, coder, stripe, "checking");
    // The whole set is checked before a writer exists, so one hopeless stripe stops the repair
    // with the shards untouched.
    if (scan.unrepairableStripes.count() > 0) {
        std::fprintf(stderr, "zorv: cannot repair %s: %s; nothing was changed\n", dir.c_str(),
                     unrepairableMessage(scan).c_str());
        return kExitUnrepairable;
    }
    const uint32_t rewrite = set.shardsToRewrite();
    const bool rewriteManifest = set.manifestToRewrite();
    if (rewrite == 0 && !rewriteManifest) {
        std::printf("%s: all %u shards intact, nothing to repair\n", dir.c_str(), g.shards());
        return kExitOk;
    }
    const std::string obstacle = set.repairObstacle();
    if (!obstacle.empty())
        throw Failure("cannot repair " + dir + ": " + obstacle + "; nothing was changed: move it away and run zorv repair again");
    warnWrongSizes(set);

    const std::vector<uint32_t> targets = maskToList(rewrite);
    // The conditions are put into words now, before the second pass reads the shards again and the
    // commit replaces them; the closing lines need the state as it was found.
    std::vector<std::string> conditions;
    for (uint32_t j : targets) conditions.push_back(shardCondition(set.shards()[j], h));
    const std::string manifestWas = manifestCondition(set);
    SetWriter writer(set.dirFd(), dir, h, targets, rewriteManifest);
    Progress progress("repairing", h.unitBytes() * h.stripes * g.shards());
    for (uint64_t s = 0; s < h.stripes; ++s) {
        const uint32_t lost = set.readStripe(s, stripe, false);
        // Damage that appeared after the check is not in the plan: stop rather than guess.
        if ((lost & ~rewrite) != 0 || !coder.rebuild(stripe, maskToList(lost)))
            throw Failure("the shards of " + dir + " changed during the repair; nothing was changed");
        // A successful rebuild only says that the equations could be solved. A wrong surviving
        // block would give wrong results, so the rebuilt blocks are held against the recorded
        // checksums before they are written.
        if (!set.blocksMatch(stripe, lost))
            throw Failure("stripe " + std::to_string(s) + " was rebuilt but does not match its checksums; nothing was changed");
        writer.writeStripe(s, stripe, set.checksumsAfterRebuild(stripe, lost));
        progress.advance(h.unitBytes() * g.shards());
    }
    progress.finish();
    // Any Failure in the loop leaves before this point, so the old files are replaced only when
    // all stripes have been rebuilt and matched.
    writer.finish(h);
    writer.commit(true);
    syncDirectory(set.dirFd(), dir);
    for (size_t t = 0; t < targets.size(); ++t)
        std::printf("rebuilt %s (%s, was %s)\n", joinPath(dir, shardName(targets[t])).c_str(),
                    g.shardRole(targets[t]).c_str(), conditions[t].c_str());
    if (rewriteManifest)
        std::printf("rebuilt %s (was %s)\n", joinPath(dir, kManifestName).c_str(), manifestWas.c_str());
    std::string rebuiltFiles = targets.empty() ? "" : plural(targets.size(), "shard", "shards");
    if (rewriteManifest) rebuiltFiles = targets.empty() ? "the manifest" : "the manifest and " + rebuiltFiles;
    std::printf("%s: %s rebuilt, all %u shards intact\n", dir.c_str(), rebuiltFiles.c_str(), g.shards());
    return kExitOk;
}

int runDecode(const DecodeOptions& o) {
    ShardSet set(o.dir, false);
    const ManifestHeader& h = set.header();
    const Geometry& g = h.geometry;
    DecodeOutput out(o.output, o.force);

    StripeCoder coder(g, h.packetSize);
    Stripe stripe = stripeBufferFor(set);
    // With --partial the output is wanted even when stripes are lost, so the extra pass is
    // skipped. A file needs no such pass, because it is not put in place until commit.
    const bool checkFirst = out.toStdout() && !o.partial;
    if (checkFirst) {
        // Standard output cannot be taken back: every stripe is checked before a byte goes out.
        ScanResult scan = scanShardSet(set, coder, stripe, "checking");
        if (scan.unrepairableStripes.count() > 0) {
            std::fprintf(stderr, "zorv: cannot decode %s: %s; nothing was written\n", o.dir.c_str(),
                         unrepairableMessage(scan).c_str());
            return kExitUnrepairable;
        }
    }

    // The 32 case avoids an undefined shift; 10 data shards give 0x3FF.
    const uint32_t dataMask = g.dataNum == 32 ? ~0u : (1u << g.dataNum) - 1;
    // The shards may hold fewer stripes than the manifest names. The loop covers those held, and
    // the remainder is dealt with after it.
    const uint64_t held = set.stripesHeld();
    ScanResult failed;
    ByteRanges lost;
    uint64_t rebuilt = 0;
    uint32_t fileCrc = 0xFFFFFFFFu;
    uint64_t written = 0;
    Progress progress("decoding", h.unitBytes() * held * g.shards());
    for (uint64_t s = 0; s < held; ++s) {
        const uint32_t lostMask = set.readStripe(s, stripe, !checkFirst);
        progress.advance(h.unitBytes() * g.shards());
        // Only data is written out, so a stripe that lost parity alone needs no rebuild: with
        // 10+4, a lost shard 12 gives 0x1000 & 0x3FF = 0. When data is lost the full mask is
        // passed on, so that a lost parity is not used as a source.
        if ((lostMask & dataMask) != 0) {
            if (coder.rebuild(stripe, maskToList(lostMask))) {
                if (!set.blocksMatch(stripe, lostMask))
                    throw Failure("stripe " + std::to_string(s) + " was rebuilt but does not match its checksums" +
                                  (out.toStdout() ? "; the output is incomplete" : "; nothing was written"));
                ++rebuilt;
            } else {
                failed.addUnrepairable(s, lostMask, g);
                if (o.partial) zeroLostData(set, stripe, s, lostMask & dataMask, lost);
            }
        }
        // After the first failure nothing more is written and written stops growing, so it is the
        // length of the unbroken start that the message below reports.
        if (failed.unrepairableStripes.count() > 0 && !o.partial) continue;  // keep scanning to name every lost stripe
        // Cuts the padding off the last stripe: 25 MiB in stripes of 10 MiB go out as 10, 10 and
        // 5. Since written never passes fileSize, the subtraction cannot wrap.
        const size_t n = size_t(std::min<uint64_t>(h.stripeDataBytes(), h.fileSize - written));
        fileCrc = crc32cExtend(fileCrc, stripe.block(0), n);
        out.write(stripe.block(0), n, written);
        written += n;
    }
    if (held < h.stripes) {
        // Stripes from held to the last one have no shard to read from. With --partial the rest of
        // the file, from written on, becomes a single lost range of zeros.
        failed.addLostEverywhere(held, h.stripes - 1);
        if (o.partial) {
            lost.add(written, h.fileSize - 1);
            out.zeros(written, h.fileSize);
        }
    }
    progress.finish();
    const bool complete = failed.unrepairableStripes.count() == 0;
    if (!complete && !o.partial) {
        std::fprintf(stderr, "zorv: cannot decode %s: %s; %s\n", o.dir.c_str(), unrepairableMessage(failed).c_str(),
                     out.toStdout() ? ("standard output holds only the first " + std::to_string(written) +
                                       " bytes").c_str()
                                    : "nothing was written");
        return kExitUnrepairable;
    }
    // Checked over the bytes as they were written, and before the commit, so a mismatch keeps the
    // file from taking its place. With zeros filled in for lost data the checksum could not match,
    // so the test is left out then.
    if (complete && ~fileCrc != h.fileCrc)
        throw Failure(out.toStdout() ? "the data written to standard output does not match the original's checksum"
                                     : "the decoded file does not match the original's checksum; nothing was written");
    // A partial result is also put in place, but the lost ranges are listed and the exit code says
    // unrepairable.
    out.commit();
    if (!complete) reportLostBytes(o.dir, out.name(), failed, lost, h.fileSize);
    // The summary would mix with the data if that went to standard output, so it is printed for
    // files only.
    if (!out.toStdout())
        std::printf("%s: %llu bytes decoded from %s%s\n", out.name().c_str(),
                    static_cast<unsigned long long>(h.fileSize), o.dir.c_str(),
                    complete ? "" : (", " + std::to_string(lost.bytes()) + " of them lost (zeros)").c_str());
    if (!complete) return kExitUnrepairable;
    warnWrongSizes(set);
    // Damage that was overcome in memory does not change the exit code. The notice goes to
    // standard error, away from any data on standard output.
    if (set.shardsToRewrite() != 0 || set.manifestToRewrite())
        std::fprintf(stderr, "zorv: %s is damaged (%s%s rebuilt in memory); zorv repair %s mends it\n", o.dir.c_str(),
                     set.manifestToRewrite() ? ("manifest " + manifestCondition(set) + ", read from the shards; ").c_str()
                                             : "",
                     plural(rebuilt, "stripe", "stripes").c_str(), o.dir.c_str());
    return kExitOk;
}

}  // namespace zorvtool

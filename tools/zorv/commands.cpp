#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files.h"
#include "manifest.h"
#include "progress.h"
#include "shard_set.h"

namespace zorvtool {

namespace {

uint64_t roundUp(uint64_t n, uint64_t step) { return (n + step - 1) / step * step; }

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
// file size; a small file gets one stripe of blocks just large enough.
uint32_t chooseBlockSize(const EncodeOptions& o, const struct stat& st) {
    if (o.blockSize != 0) return o.blockSize;
    const uint64_t target = std::max<uint64_t>(o.packetSize, roundUp(kDefaultBlockTarget, o.packetSize));
    if (!S_ISREG(st.st_mode)) return uint32_t(target);
    const uint64_t perShard = roundUp(uint64_t(st.st_size), o.geometry.dataNum) / o.geometry.dataNum;
    return uint32_t(std::clamp<uint64_t>(roundUp(perShard, o.packetSize), o.packetSize, target));
}

void refuseExistingShards(int dirFd, const std::string& dir) {
    std::string found;
    if (existsAt(dirFd, kManifestName)) found = kManifestName;
    for (uint32_t j = 0; j < 100 && found.empty(); ++j)
        if (existsAt(dirFd, shardName(j))) found = shardName(j);
    if (!found.empty())
        throw Failure(dir + " already holds shards (" + found +
                      "); nothing was written: remove them or choose another directory with -o");
}

void syncDirectory(int dirFd, const std::string& dir) { syncFd(dirFd, dir); }

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void describeSet(const ShardSet& set) {
    const ManifestHeader& h = set.header();
    std::printf("%s: %s, %u-byte packets, %u-byte blocks, %s, original file of %llu bytes\n", set.dirPath().c_str(),
                h.geometry.describe().c_str(), h.packetSize, h.blockSize,
                plural(h.stripes, "stripe", "stripes").c_str(), static_cast<unsigned long long>(h.fileSize));
}

std::string shardCondition(const ShardState& s, const ManifestHeader& h) {
    if (!s.present) return s.openError.empty() ? "missing" : "unreadable (" + s.openError + ")";
    const uint64_t total = h.stripes * h.packetsPerBlock();
    std::string out;
    if (s.wrongSize(h.shardBytes()))
        out = "wrong size: " + std::to_string(s.size) + " bytes, expected " + std::to_string(h.shardBytes());
    if (s.readErrors > 0)
        out += (out.empty() ? "" : "; ") + plural(s.readErrors, "block", "blocks") + " could not be read";
    if (s.lostPackets.count() > 0)
        out += (out.empty() ? "corrupt: " : "; ") + std::to_string(s.lostPackets.count()) + " of " +
               std::to_string(total) + " packets lost (packets " + s.lostPackets.describe() + ")";
    return out.empty() ? "intact" : out;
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
    if (n > scan.unrepairableReasons.size()) out += "; ...";
    return out;
}

}  // namespace

int runEncode(const EncodeOptions& o) {
    checkEncodeOptions(o);
    const Geometry& g = o.geometry;

    Fd in(::open(o.input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw Failure(errnoMessage("cannot open " + o.input));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) throw Failure(errnoMessage("cannot stat " + o.input));
    if (S_ISDIR(st.st_mode)) throw Failure(o.input + " is a directory");
    const uint32_t block = chooseBlockSize(o, st);

    const std::string dir = o.outputDir.empty() ? o.input + ".zorv" : o.outputDir;
    Fd dirFd = openDirectory(dir, true);
    lockDirectory(dirFd.get(), dir, true);
    refuseExistingShards(dirFd.get(), dir);

    std::vector<PendingFile> shards;
    shards.reserve(g.shards());
    for (uint32_t j = 0; j < g.shards(); ++j) shards.emplace_back(dirFd.get(), dir, shardName(j));
    ManifestWriter manifest(dirFd.get(), dir);

    StripeCoder coder(g, o.packetSize);
    Stripe stripe(g, block);
    const size_t stripeData = size_t(g.dataNum) * block;
    const uint32_t packets = block / o.packetSize;
    std::vector<uint32_t> checksums(size_t(g.shards()) * packets);
    ManifestHeader h;
    h.geometry = g;
    h.packetSize = o.packetSize;
    h.blockSize = block;
    uint32_t fileCrc = 0xFFFFFFFFu;
    Progress progress("encoding", S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0);
    for (;;) {
        const size_t got = readFull(in.get(), stripe.block(0), stripeData, o.input);
        if (got == 0) break;
        std::memset(stripe.block(0) + got, 0, stripeData - got);
        fileCrc = crc32cExtend(fileCrc, stripe.block(0), got);
        coder.encode(stripe);
        for (uint32_t j = 0; j < g.shards(); ++j) {
            for (uint32_t p = 0; p < packets; ++p)
                checksums[j * packets + p] = crc32c(stripe.block(j) + size_t(p) * o.packetSize, o.packetSize);
            writeFullAt(shards[j].fd(), stripe.block(j), block, h.stripes * block, joinPath(dir, shards[j].name()));
        }
        manifest.appendStripe(checksums);
        ++h.stripes;
        h.fileSize += got;
        progress.advance(got);
        if (got < stripeData) break;
    }
    progress.finish();
    h.fileCrc = ~fileCrc;
    manifest.finish(h);
    // Shards first, the manifest last: a set without its manifest is never taken for a complete one.
    for (PendingFile& f : shards) f.commit(false);
    manifest.commit();
    syncDirectory(dirFd.get(), dir);
    std::printf("%s: %llu bytes encoded as %s into %s: %s of %llu bytes\n", o.input.c_str(),
                static_cast<unsigned long long>(h.fileSize), g.describe().c_str(), dir.c_str(),
                plural(g.shards(), "shard", "shards").c_str(), static_cast<unsigned long long>(h.shardBytes()));
    return kExitOk;
}

int runVerify(const std::string& dir) {
    ShardSet set(dir, false);
    const ManifestHeader& h = set.header();
    StripeCoder coder(h.geometry, h.packetSize);
    Stripe stripe(h.geometry, h.blockSize);
    ScanResult scan = scanShardSet(set, coder, stripe, "verifying");

    describeSet(set);
    uint32_t damaged = 0;
    for (uint32_t j = 0; j < set.shards().size(); ++j) {
        std::string condition = shardCondition(set.shards()[j], h);
        damaged += condition != "intact";
        std::printf("  %s  %-16s %s\n", set.shards()[j].name.c_str(), h.geometry.shardRole(j).c_str(),
                    condition.c_str());
    }
    if (damaged == 0) {
        std::printf("all %u shards intact\n", h.geometry.shards());
        return kExitOk;
    }
    std::printf("%u of %u shards damaged, %s of %llu affected\n", damaged, h.geometry.shards(),
                plural(scan.damagedStripes, "stripe", "stripes").c_str(), static_cast<unsigned long long>(h.stripes));
    if (scan.unrepairableStripes.count() > 0) {
        std::printf("repairable: no: %s\n", unrepairableMessage(scan).c_str());
        return kExitUnrepairable;
    }
    std::printf("repairable: yes (zorv repair %s)\n", dir.c_str());
    return kExitDamaged;
}

int runRepair(const std::string& dir) {
    ShardSet set(dir, true);
    const ManifestHeader& h = set.header();
    const Geometry& g = h.geometry;
    StripeCoder coder(g, h.packetSize);
    Stripe stripe(g, h.blockSize);
    ScanResult scan = scanShardSet(set, coder, stripe, "checking");
    if (scan.unrepairableStripes.count() > 0) {
        std::fprintf(stderr, "zorv: cannot repair %s: %s; nothing was changed\n", dir.c_str(),
                     unrepairableMessage(scan).c_str());
        return kExitUnrepairable;
    }
    const uint32_t rewrite = set.shardsToRewrite();
    if (rewrite == 0) {
        std::printf("%s: all %u shards intact, nothing to repair\n", dir.c_str(), g.shards());
        return kExitOk;
    }
    warnWrongSizes(set);

    std::vector<uint32_t> targets = maskToList(rewrite);
    std::vector<std::string> conditions;
    std::vector<PendingFile> files;
    for (uint32_t j : targets) {
        conditions.push_back(shardCondition(set.shards()[j], h));
        files.emplace_back(set.dirFd(), dir, shardName(j));
    }
    Progress progress("repairing", h.shardBytes() * g.shards());
    for (uint64_t s = 0; s < h.stripes; ++s) {
        const uint32_t lost = set.readStripe(s, stripe, false);
        // Damage that appeared after the check is not in the plan: stop rather than guess.
        if ((lost & ~rewrite) != 0 || !coder.rebuild(stripe, maskToList(lost)))
            throw Failure("the shards of " + dir + " changed during the repair; nothing was changed");
        if (!set.blocksMatch(stripe, lost))
            throw Failure("stripe " + std::to_string(s) + " was rebuilt but does not match its checksums; nothing was changed");
        for (size_t t = 0; t < targets.size(); ++t)
            writeFullAt(files[t].fd(), stripe.block(targets[t]), h.blockSize, s * h.blockSize,
                        joinPath(dir, files[t].name()));
        progress.advance(uint64_t(h.blockSize) * g.shards());
    }
    progress.finish();
    for (PendingFile& f : files) f.commit(true);
    syncDirectory(set.dirFd(), dir);
    for (size_t t = 0; t < targets.size(); ++t)
        std::printf("rebuilt %s (%s, was %s)\n", joinPath(dir, shardName(targets[t])).c_str(),
                    g.shardRole(targets[t]).c_str(), conditions[t].c_str());
    std::printf("%s: %s rebuilt, all %u shards intact\n", dir.c_str(),
                plural(targets.size(), "shard", "shards").c_str(), g.shards());
    return kExitOk;
}

int runDecode(const std::string& dir, const std::string& output, bool force) {
    ShardSet set(dir, false);
    const ManifestHeader& h = set.header();
    const Geometry& g = h.geometry;

    const size_t slash = output.find_last_of('/');
    const std::string outDir = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    const std::string outName = slash == std::string::npos ? output : output.substr(slash + 1);
    if (outName.empty() || outName == "." || outName == "..") throw Failure("-o needs a file name, not " + output);
    Fd outDirFd = openDirectory(outDir, false);
    if (existsAt(outDirFd.get(), outName) && !force)
        throw Failure(output + " already exists; nothing was written (--force replaces it)");
    PendingFile out(outDirFd.get(), outDir, outName);

    StripeCoder coder(g, h.packetSize);
    Stripe stripe(g, h.blockSize);
    const uint32_t dataMask = g.dataNum == 32 ? ~0u : (1u << g.dataNum) - 1;
    ScanResult failed;
    uint64_t rebuilt = 0;
    uint32_t fileCrc = 0xFFFFFFFFu;
    uint64_t written = 0;
    Progress progress("decoding", h.shardBytes() * g.shards());
    for (uint64_t s = 0; s < h.stripes; ++s) {
        const uint32_t lost = set.readStripe(s, stripe, true);
        progress.advance(uint64_t(h.blockSize) * g.shards());
        if ((lost & dataMask) != 0) {
            if (!coder.rebuild(stripe, maskToList(lost))) {
                failed.addUnrepairable(s, lost, g);
                continue;
            }
            if (!set.blocksMatch(stripe, lost))
                throw Failure("stripe " + std::to_string(s) + " was rebuilt but does not match its checksums; nothing was written");
            ++rebuilt;
        }
        if (failed.unrepairableStripes.count() > 0) continue;  // keep scanning to name every lost stripe
        const size_t n = size_t(std::min<uint64_t>(h.stripeDataBytes(), h.fileSize - written));
        fileCrc = crc32cExtend(fileCrc, stripe.block(0), n);
        writeFullAt(out.fd(), stripe.block(0), n, written, output);
        written += n;
    }
    progress.finish();
    if (failed.unrepairableStripes.count() > 0) {
        std::fprintf(stderr, "zorv: cannot decode %s: %s; nothing was written\n", dir.c_str(),
                     unrepairableMessage(failed).c_str());
        return kExitUnrepairable;
    }
    if (~fileCrc != h.fileCrc)
        throw Failure("the decoded file does not match the original's checksum; nothing was written");
    out.commit(force);
    syncDirectory(outDirFd.get(), outDir);
    std::printf("%s: %llu bytes decoded from %s\n", output.c_str(), static_cast<unsigned long long>(written),
                dir.c_str());
    warnWrongSizes(set);
    if (set.shardsToRewrite() != 0)
        std::fprintf(stderr, "zorv: %s is damaged (%s rebuilt in memory); zorv repair %s mends it\n", dir.c_str(),
                     plural(rebuilt, "stripe", "stripes").c_str(), dir.c_str());
    return kExitOk;
}

}  // namespace zorvtool

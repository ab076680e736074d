// zorv repair: the set checked whole, then the damaged shards and manifest
// copies rebuilt stripe by stripe (rebuilds on worker threads) and put in
// place only once every one is complete.
#include <algorithm>

#include "commands.h"
#include "pipeline.h"
#include "placement.h"
#include "progress.h"
#include "repair_plan.h"
#include "report.h"
#include "scan.h"
#include "set_writer.h"
#include "shard_set.h"
#include "stripe_reader.h"

namespace zorvtool {

namespace {

// One stripe's buffers and verdict, reused for later stripes. A worker records failures in the
// flags, and the drain step turns them into exceptions.
struct RepairSlot {
    explicit RepairSlot(const Geometry& g) : read(g) {}
    StripeRead read;
    bool unrebuilt = false;  // the code could not rebuild what the read lost
    bool mismatch = false;   // rebuilt, but not to the expected checksums
    std::vector<uint32_t> rebuiltSums;  // the rebuild's packet checksums
};

// The directory that takes the shards of lost directories: created when
// missing, and never one that holds files of another set.
Fd prepareInto(const ShardSet& set, const std::string& into) {
    Fd fd = openDirectory(into, true, directoryPermissionsOf(set.permissions()));
    // The set's own directories may well hold its files, so the check for existing names below
    // applies to other directories alone.
    if (set.directoryFd(into) >= 0) return fd;  // one of the set's own
    // The lock is taken before looking for existing files, so that another run honouring it cannot
    // add some in between.
    lockDirectory(fd.get(), into, true);
    for (const std::string& name : setFileNames())
        if (existsAt(fd.get(), name))
            throw Failure(into + " already holds " + name + "; nothing was changed: name an empty directory with --into");
    return fd;
}

}  // namespace

// Scans the set, plans what to write, rebuilds into a SetWriter and commits last. Refusals that
// the scan or the plan can decide come before the writer exists.
int runRepair(const RepairOptions& o) {
    ShardSet set(o.set.dir, SetOptions{true, o.set.searched});
    const ManifestHeader& h = set.header();
    const Geometry& g = h.geometry;
    for (const SetDirectory& d : set.directories())
        if (!d.lost()) removeStaleTemporaries(d.fd.get(), setFileNames());
    const StripeCoder coder(g, h.packetSize);
    const ScanResult scan = scanShardSet(set, coder, "checking");
    // A single stripe beyond rebuilding refuses the whole repair, even if other shards could be
    // restored. This returns its own exit code instead of throwing.
    if (scan.unrepairableStripes.count() > 0) {
        warn("cannot repair " + o.set.dir + ": " + unrepairableText(scan) + "; nothing was changed");
        return kExitUnrepairable;
    }
    Fd intoFd = o.into.empty() ? Fd() : prepareInto(set, o.into);
    // realpath fails on a missing path, so this must follow prepareInto, which creates the
    // directory when needed.
    const std::string intoPath = o.into.empty() ? "" : absoluteDirectory(o.into);
    const RepairPlan plan = planRepair(set, o.into);
    if (plan.empty()) {
        say(o.set.dir + ": all " + std::to_string(g.shards()) + " shards intact, nothing to repair");
        return kExitOk;
    }
    if (plan.needsInto)
        throw Failure("cannot repair " + o.set.dir + ": the directory " + plan.lostDirectories.front() +
                      " is lost; nothing was changed: name a directory to rebuild its files in with --into DIR");
    if (!plan.obstacle.empty())
        throw Failure("cannot repair " + o.set.dir + ": " + plan.obstacle +
                      "; nothing was changed: move it away and run zorv repair again");
    warnWrongSizes(set);

    // Where each file goes: its place, or the replacement directory for a lost one.
    auto placeOf = [&](const std::string& dir) {
        // An open descriptor is not enough: a directory can be open and still count as lost
        // because it holds none of the set's files. The descriptors returned are borrowed from set
        // and intoFd, which must outlive the writer.
        const int fd = set.directoryFd(dir);
        const bool lost = fd < 0 || std::any_of(set.directories().begin(), set.directories().end(),
                                                [&](const SetDirectory& d) { return d.fd.get() == fd && d.lost(); });
        return lost ? WriteDirectory{intoFd.get(), intoPath} : WriteDirectory{fd, dir};
    };
    std::vector<ShardTarget> targets;
    std::vector<std::string> was;
    // The old condition of each shard is worded now for the final report; was[t] must stay
    // parallel to targets[t].
    for (uint32_t j : maskToList(plan.shards)) {
        const ShardState& s = set.shards()[j];
        // A set without recorded places has no directory list, so the shard goes back to the
        // directory it was looked for in.
        const std::string home = set.places().dirs.empty() ? s.dir : set.places().dirs[set.places().shardDir[j]];
        targets.push_back({j, placeOf(home)});
        was.push_back(shardConditionText(s, h));
    }
    std::vector<WriteDirectory> manifestDirs;
    std::vector<std::string> manifestWas;
    // Each manifest copy names the directories, so a change of places makes even the intact copies
    // out of date.
    const bool allCopies = !(plan.places == set.recordedPlaces());
    // Runs from the last copy to the first, leaving the first copy at the end of manifestDirs. The
    // new copy for the replacement directory is inserted at the front and keeps that order.
    for (size_t i = set.manifests().size(); i-- > 0;) {
        const ManifestCopy& m = set.manifests()[i];
        if (!allCopies && !m.damaged()) continue;
        manifestDirs.push_back(placeOf(m.dir));
        // An undamaged copy gets here only when all copies are rewritten, so its old fault is the
        // outdated list of directories.
        manifestWas.push_back(m.damaged() ? manifestConditionText(m, h) : "naming the directories as they were");
    }
    const bool intoHasCopy = std::any_of(manifestDirs.begin(), manifestDirs.end(),
                                         [&](const WriteDirectory& d) { return d.fd == intoFd.get(); });
    if (allCopies && intoFd && !intoHasCopy) {
        manifestDirs.insert(manifestDirs.begin(), WriteDirectory{intoFd.get(), intoPath});
        manifestWas.insert(manifestWas.begin(), "new");
    }
    SetWriter writer(h, targets, manifestDirs, set.permissions());

    const StripeReader reader(set, false);
    const unsigned workers = pipelineWorkers();
    // The product is widened to 64 bits before multiplying. With 14 shards of 1 MiB blocks a
    // stripe takes 14 MiB; the budget would allow 18 slots, so the number of workers sets the
    // limit.
    auto slots = makeSlots<RepairSlot>(pipelineSlots(uint64_t(g.shards()) * h.blockSize, workers), g);
    // The total is the per-stripe amount passed to advance times the number of stripes, so the bar
    // ends at exactly 100%.
    Progress progress("repairing", h.unitBytes() * h.stripes * g.shards());
    // The fill step merely numbers the stripes; reading happens in the workers. Draining runs on
    // this thread in stripe order, so writer and progress need no lock. An empty file with no
    // stripes ends at the first fill.
    runPipeline(
        slots, workers, [&](RepairSlot& slot, uint64_t s) { return (slot.read.stripe = s) < h.stripes; },
        [&](RepairSlot& slot) {
            StripeRead& r = slot.read;
            reader.read(r.stripe, r);
            const std::vector<uint32_t> lost = maskToList(r.lostMask);
            // The slot still carries the flag of an earlier stripe, and the early return below
            // would leave it set.
            slot.mismatch = false;
            // Rebuilds what this stripe's read lost, which may be fewer shards than the plan
            // rewrites.
            slot.unrebuilt = !r.whole || !coder.rebuildWithChecksums(r.buffer, lost, slot.rebuiltSums);
            if (slot.unrebuilt) return;
            // The rebuilt packets are checked first; then their checksums go to the read, whose
            // actual sums are written along with the buffer.
            slot.mismatch = !StripeReader::rebuiltMatch(r, lost, slot.rebuiltSums);
            StripeReader::takeRebuiltChecksums(r, lost, slot.rebuiltSums);
        },
        [&](RepairSlot& slot, uint64_t s) {
            // Damage that appeared after the check is not in the plan: stop rather than guess.
            if ((slot.read.lostMask & ~plan.shards) != 0 || slot.unrebuilt)
                throw Failure("the shards of " + o.set.dir + " changed during the repair; nothing was changed");
            // Since stripes drain in order, the lowest stripe with a mismatch is the one named.
            if (slot.mismatch)
                throw Failure("stripe " + std::to_string(s) + " was rebuilt but does not match its checksums; nothing was changed");
            writer.writeStripe(s, slot.read.buffer, slot.read.actual);
            progress.advance(h.unitBytes() * g.shards());
        });
    progress.finish();
    writer.finish(h, plan.places);
    // Reached only if all stripes drained without an exception, because runPipeline rethrows the
    // first one. Moving the commit earlier could put incomplete files in place.
    writer.commit(true);
    for (size_t t = 0; t < targets.size(); ++t)
        say("rebuilt " + joinPath(targets[t].dir.path, shardName(targets[t].shard)) + " (" +
            g.shardRole(targets[t].shard) + ", was " + was[t] + ")");
    for (size_t i = 0; i < manifestDirs.size(); ++i)
        say("rebuilt " + joinPath(manifestDirs[i].path, kManifestName) + " (was " + manifestWas[i] + ")");
    std::string rebuilt = targets.empty() ? "" : plural(targets.size(), "shard", "shards");
    // Two shards and a manifest give "the manifest and 2 shards"; a manifest alone gives "the
    // manifest".
    if (!manifestDirs.empty()) rebuilt = targets.empty() ? "the manifest" : "the manifest and " + rebuilt;
    say(o.set.dir + ": " + rebuilt + " rebuilt, all " + std::to_string(g.shards()) + " shards intact");
    return kExitOk;
}

}  // namespace zorvtool

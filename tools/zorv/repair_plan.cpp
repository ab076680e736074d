/*
 * Decides what a repair would write without writing anything. It starts from what the set says
 * must be rewritten, then adds the manifest copies when the directories differ from the recorded
 * ones or some are lost. Last, it looks for directories sitting where a rebuilt file must go,
 * which needs the final shard mask.
 */
#include "repair_plan.h"

#include <algorithm>

#include "placement.h"

namespace zorvtool {

namespace {

// A rename replaces any file but a directory.
std::string directoryInTheWay(const ShardSet& set, const RepairPlan& plan) {
    for (uint32_t j : maskToList(plan.shards)) {
        const ShardState& s = set.shards()[j];
        const int fd = set.directoryFd(s.dir);
        // Shards of lost directories are skipped, as their files go to the replacement directory.
        if (!directoryLost(s.state) && fd >= 0 && isDirectoryAt(fd, s.name))
            return s.path() + " is a directory, which a repair does not replace";
    }
    for (const ManifestCopy& m : set.manifests())
        if (m.damaged() && m.dirFd >= 0 && isDirectoryAt(m.dirFd, kManifestName))
            return m.path() + " is a directory, which a repair does not replace";
    return "";
}

// The places with every lost directory replaced by into (merged with it when it is one already).
Places replacedPlaces(const Places& old, const std::vector<std::string>& lost, const std::string& into) {
    Places p;
    std::vector<uint32_t> renumber(old.dirs.size());
    for (size_t d = 0; d < old.dirs.size(); ++d) {
        const bool gone = std::find(lost.begin(), lost.end(), old.dirs[d]) != lost.end();
        const std::string path = gone ? into : old.dirs[d];
        // Two old directories may map to one new entry. With A, B, C where B and C become D, the
        // list is A, D and the renumbering 0, 1, 1, so shards on B and C both point to 1.
        auto at = std::find(p.dirs.begin(), p.dirs.end(), path);
        renumber[d] = uint32_t(at - p.dirs.begin());
        if (at == p.dirs.end()) p.dirs.push_back(path);
    }
    for (uint32_t d : old.shardDir) p.shardDir.push_back(renumber[d]);
    return p;
}

}  // namespace

RepairPlan planRepair(const ShardSet& set, const std::string& into) {
    RepairPlan plan;
    plan.shards = set.shardsToRewrite();
    plan.manifests = set.manifestsToRewrite();
    plan.places = set.places();
    plan.manifests |= !(set.places() == set.recordedPlaces());
    for (const SetDirectory& d : set.directories())
        if (d.lost() && std::find(set.places().dirs.begin(), set.places().dirs.end(), d.path) != set.places().dirs.end())
            plan.lostDirectories.push_back(d.path);
    if (!plan.lostDirectories.empty()) {
        plan.needsInto = into.empty();
        // absoluteDirectory throws when the path does not exist, so the caller must create the
        // replacement directory before planning.
        if (!plan.needsInto) plan.places = replacedPlaces(set.places(), plan.lostDirectories, absoluteDirectory(into));
        plan.manifests = true;  // every copy names the new directory
    }
    plan.obstacle = directoryInTheWay(set, plan);
    return plan;
}

}  // namespace zorvtool

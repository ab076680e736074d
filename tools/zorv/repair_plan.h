// What a repair must write, decided before it changes anything: the shards to
// rebuild and where, the manifest copies, and what would stop it. verify
// asks the same question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"
#include "shard_set.h"

namespace zorvtool {

struct RepairPlan {
    uint32_t shards = 0;         // the mask of shards to write
    bool manifests = false;      // some manifest copy to write
    std::vector<std::string> lostDirectories;  // of the places, gone or empty
    Places places;               // the set's places after the repair (format 3)
    bool needsInto = false;      // lost directories, and no --into to take their files
    std::string obstacle;        // "" when nothing in the way

    bool empty() const { return shards == 0 && !manifests; }
};

// into: the directory that takes the shards of lost directories ("" when none given).
RepairPlan planRepair(const ShardSet& set, const std::string& into);

}  // namespace zorvtool

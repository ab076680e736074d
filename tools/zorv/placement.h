// Where the shards of a set go: round-robin over the shard directories, and
// how many of those directories the set can lose.
#pragma once

#include <string>
#include <vector>

#include "coder.h"
#include "manifest.h"

namespace zorvtool {

// The absolute path of an existing directory (its real path: what a later run
// from anywhere finds again).
std::string absoluteDirectory(const std::string& path);

// Places for shards over shardDirs round-robin (one each when there are
// enough), the set's directory first; paths are absolute.
Places placeShards(const std::string& setDir, const std::vector<std::string>& shardDirs, uint32_t shards);

// The shards in each directory of places, as masks.
std::vector<uint32_t> shardsPerDirectory(const Places& places);

// The largest t such that losing any t of the directories holding shards
// leaves every stripe rebuildable.
uint32_t directoriesSurvived(const Places& places, const StripeCoder& coder);

}  // namespace zorvtool

// Where a format 3 set's directories are: the places its manifests record,
// and what the directories the user named show of them (moved, emptied).
#include "placement.h"
#include "shard_set.h"

namespace zorvtool {

void ShardSet::findPlaces(const std::vector<DescribedFile>& manifests) {
    for (const DescribedFile& m : manifests) {
        uint64_t bytes = 0;
        if (m.check.ok() && m.check.header.sameSet(header_) && readPlaces(m.file.fd.get(), header_, places_, bytes)) {
            placesBytes_ = bytes;
            break;
        }
        places_ = Places{};
    }
    choice_.placesUnknown = places_.dirs.empty();
    recorded_ = places_;
    for (const std::string& path : places_.dirs)
        if (directoryIndex(path) < 0) addDirectory(path, false);
}

bool ShardSet::isPlace(size_t dir) const {
    for (const std::string& path : places_.dirs) {
        const int i = directoryIndex(path);
        if (i >= 0 && size_t(i) == dir) return true;
    }
    return false;
}

// Whether a directory the user named holds what the places put in directory d:
// one of its shards, or (a directory of the manifest alone) a sound copy of it.
bool ShardSet::holdsFilesOf(const SetDirectory& dir, uint32_t d) const {
    bool manifestOnly = true;
    for (uint32_t j = 0; j < places_.shardDir.size(); ++j) {
        if (places_.shardDir[j] != d) continue;
        manifestOnly = false;
        const ShardState found = shardIn(dir, j);
        if (found.usable() && found.identity == ShardIdentity::kOwn) return true;
    }
    if (!manifestOnly) return false;
    for (uint32_t j = 0; j < geometry().shards(); ++j)
        if (existsAt(dir.fd.get(), shardName(j))) return false;
    const DescribedFile m = describedFile(dir.fd.get(), kManifestName, HeaderKind::kManifest);
    return m.check.ok() && m.check.header.sameSet(header_);
}

void ShardSet::relocateMovedDirectories() {
    // A directory the places name that cannot be opened, whose files are in
    // one the user named: the set has moved there (a disk mounted elsewhere).
    for (uint32_t d = 0; d < places_.dirs.size(); ++d) {
        const int at = directoryIndex(places_.dirs[d]);
        if (at >= 0 && dirs_[size_t(at)].fd) continue;
        for (size_t k = 0; k < searched_ && k < dirs_.size(); ++k) {
            if (!dirs_[k].fd || isPlace(k) || !holdsFilesOf(dirs_[k], d)) continue;
            places_.dirs[d] = absoluteDirectory(dirs_[k].path);
            choice_.moved = true;
            break;
        }
    }
}

void ShardSet::markEmptyDirectoriesLost() {
    // A directory the places name that holds none of the set's files is an
    // unmounted or replaced disk: its files are lost with it, and nothing is
    // written there unless the user names it as the replacement.
    for (size_t i = 1; i < dirs_.size(); ++i) {
        if (!dirs_[i].fd || places_.dirs.empty()) continue;
        bool holdsAny = false;
        for (const ManifestCopy& m : manifests_) holdsAny |= m.dir == dirs_[i].path && m.state == FileState::kPresent;
        for (const ShardState& s : shards_) holdsAny |= s.dir == dirs_[i].path && s.state == FileState::kPresent;
        if (holdsAny) continue;
        dirs_[i].empty = true;
        for (ManifestCopy& m : manifests_)
            if (m.dir == dirs_[i].path) m.state = FileState::kDirectoryEmpty;
        for (ShardState& s : shards_)
            if (s.dir == dirs_[i].path) s.state = FileState::kDirectoryEmpty;
    }
}

}  // namespace zorvtool

// Writes the files of a shard set stripe by stripe, each under a temporary
// name: shards (every block followed by its record) and the manifest (a row
// per stripe); the headers once the set's size is known; then the renames,
// shards first and the manifest last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coder.h"
#include "files.h"
#include "manifest.h"

namespace zorvtool {

class SetWriter {
public:
    // layout: the set's format, geometry, sizes and identifier (its length
    // may still be unknown). shards: the shard files to write.
    SetWriter(int dirFd, const std::string& dirPath, const ManifestHeader& layout, const std::vector<uint32_t>& shards,
              bool withManifest);

    // Writes the chosen shards' blocks of stripe s from the buffer, with
    // their records, and the stripe's manifest row. checksums: every block's
    // packet checksums, shard-major.
    void writeStripe(uint64_t stripe, Stripe& buffer, const std::vector<uint32_t>& checksums);
    // Writes the headers of the finished set.
    void finish(const ManifestHeader& h);
    // Syncs and renames every file into place: shards, then the manifest, so
    // a manifest never stands beside shards that are not all in place.
    void commit(bool replace);

private:
    ManifestHeader layout_;
    std::string dirPath_;
    std::vector<uint32_t> shards_;
    std::vector<PendingFile> files_;
    std::optional<PendingFile> manifest_;
    std::vector<uint8_t> bytes_;
};

}  // namespace zorvtool

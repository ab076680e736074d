#include "set_writer.h"

namespace zorvtool {

SetWriter::SetWriter(int dirFd, const std::string& dirPath, const ManifestHeader& layout,
                     const std::vector<uint32_t>& shards, bool withManifest)
    : layout_(layout), dirPath_(dirPath), shards_(shards) {
    files_.reserve(shards.size());
    for (uint32_t j : shards) files_.emplace_back(dirFd, dirPath, shardName(j));
    if (withManifest) manifest_.emplace(dirFd, dirPath, kManifestName);
}

void SetWriter::writeStripe(uint64_t stripe, Stripe& buffer, const std::vector<uint32_t>& checksums) {
    const ManifestHeader& h = layout_;
    const uint32_t packets = h.packetsPerBlock();
    for (size_t t = 0; t < shards_.size(); ++t) {
        const uint32_t j = shards_[t];
        const std::string path = joinPath(dirPath_, files_[t].name());
        writeFullAt(files_[t].fd(), buffer.block(j), h.blockSize, h.unitOffset(stripe), path);
        if (!h.hasCopies()) continue;
        bytes_.resize(h.recordBytes());
        encodeChecksums(h, j, stripe, checksums.data() + size_t(j) * packets, packets, bytes_.data());
        writeFullAt(files_[t].fd(), bytes_.data(), bytes_.size(), h.unitOffset(stripe) + h.blockSize, path);
    }
    if (!manifest_) return;
    bytes_.resize(h.rowBytes());
    encodeChecksums(h, kWholeRow, stripe, checksums.data(), checksums.size(), bytes_.data());
    writeFullAt(manifest_->fd(), bytes_.data(), bytes_.size(), h.rowOffset(stripe), joinPath(dirPath_, kManifestName));
}

void SetWriter::finish(const ManifestHeader& h) {
    if (h.hasCopies()) {
        for (size_t t = 0; t < shards_.size(); ++t) {
            const auto head = encodeShardHeader(h, shards_[t]);
            writeFullAt(files_[t].fd(), head.data(), head.size(), 0, joinPath(dirPath_, files_[t].name()));
        }
    }
    if (manifest_) {
        const auto head = encodeManifestHeader(h);
        writeFullAt(manifest_->fd(), head.data(), head.size(), 0, joinPath(dirPath_, kManifestName));
    }
}

void SetWriter::commit(bool replace) {
    for (PendingFile& f : files_) f.commit(replace);
    if (manifest_) manifest_->commit(replace);
}

}  // namespace zorvtool

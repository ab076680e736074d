#include "manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zorv.h"

namespace zorvtool {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'Z', 'O', 'R', 'V', 'M', 'A', 'N', 0};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Streams the table in pieces so a manifest of any size is checked in bounded memory.
constexpr size_t kTableChunk = 1 << 20;

}  // namespace

std::string shardName(uint32_t shard) {
    char name[16];
    std::snprintf(name, sizeof name, "shard.%02u", shard);
    return name;
}

bool isShardName(const std::string& name) {
    return name.size() == 8 && name.compare(0, 6, "shard.") == 0 && name[6] >= '0' && name[6] <= '9' &&
           name[7] >= '0' && name[7] <= '9';
}

uint32_t crc32cExtend(uint32_t crc, const uint8_t* data, size_t n) { return ZorvCrc32c(crc, data, n); }

uint32_t crc32c(const uint8_t* data, size_t n) { return ~ZorvCrc32c(0xFFFFFFFFu, data, n); }

std::array<uint8_t, kManifestHeaderBytes> encodeHeader(const ManifestHeader& h) {
    std::array<uint8_t, kManifestHeaderBytes> b{};
    std::memcpy(b.data(), kMagic.data(), kMagic.size());
    put32(&b[8], kManifestVersion);
    put32(&b[12], h.geometry.dataNum);
    put32(&b[16], h.geometry.parityNum);
    put32(&b[20], h.geometry.codeType);
    put32(&b[24], h.packetSize);
    put32(&b[28], h.blockSize);
    put64(&b[32], h.fileSize);
    put64(&b[40], h.stripes);
    put32(&b[48], h.fileCrc);
    put32(&b[52], h.tableCrc);
    put32(&b[60], crc32c(b.data(), 60));
    return b;
}

ManifestHeader decodeHeader(const uint8_t* b, uint64_t manifestBytes, const std::string& path) {
    if (manifestBytes < kManifestHeaderBytes)
        throw Failure(path + " is truncated (" + std::to_string(manifestBytes) + " bytes)");
    if (std::memcmp(b, kMagic.data(), kMagic.size()) != 0) throw Failure(path + " is not a zorv manifest");
    if (get32(&b[60]) != crc32c(b, 60)) throw Failure(path + " fails its checksum: the manifest is damaged");
    if (uint32_t v = get32(&b[8]); v != kManifestVersion)
        throw Failure(path + " has format version " + std::to_string(v) + ", this zorv reads version " +
                      std::to_string(kManifestVersion));
    ManifestHeader h;
    h.geometry = {get32(&b[12]), get32(&b[16]), get32(&b[20])};
    h.packetSize = get32(&b[24]);
    h.blockSize = get32(&b[28]);
    h.fileSize = get64(&b[32]);
    h.stripes = get64(&b[40]);
    h.fileCrc = get32(&b[48]);
    h.tableCrc = get32(&b[52]);

    if (!isServed(h.geometry))
        throw Failure(path + " names the geometry " + h.geometry.describe() +
                      ", which this build of libzorv does not serve; it serves:" + servedGeometries());
    if (h.packetSize == 0 || h.packetSize % packetStep(h.geometry.codeType) != 0 || h.blockSize == 0 ||
        h.blockSize % h.packetSize != 0)
        throw Failure(path + " names packets of " + std::to_string(h.packetSize) + " bytes in blocks of " +
                      std::to_string(h.blockSize) + " bytes, which code type " +
                      std::to_string(h.geometry.codeType) + " cannot use");
    // A bound far above any real file keeps every size product below in 64 bits.
    if (h.fileSize > (uint64_t(1) << 56))
        throw Failure(path + " is inconsistent: it names a file of " + std::to_string(h.fileSize) + " bytes");
    // The stripe count follows from the file size; checking it also bounds every product below.
    const uint64_t perStripe = h.stripeDataBytes();
    const uint64_t expectedStripes = h.fileSize / perStripe + (h.fileSize % perStripe != 0);
    if (h.stripes != expectedStripes)
        throw Failure(path + " is inconsistent: " + std::to_string(h.stripes) + " stripes for a file of " +
                      std::to_string(h.fileSize) + " bytes");
    const uint64_t expectedBytes = kManifestHeaderBytes + h.tableBytes();
    if (manifestBytes != expectedBytes)
        throw Failure(path + (manifestBytes < expectedBytes ? " is truncated" : " has trailing bytes") + " (" +
                      std::to_string(manifestBytes) + " bytes, expected " + std::to_string(expectedBytes) + ")");
    return h;
}

ManifestReader::ManifestReader(int dirFd, const std::string& dirPath) : path_(joinPath(dirPath, kManifestName)) {
    fd_.reset(::openat(dirFd, kManifestName, O_RDONLY | O_CLOEXEC));
    if (!fd_) {
        if (errno == ENOENT) throw Failure(dirPath + " holds no manifest (" + kManifestName + "): not a zorv shard set");
        throw Failure(errnoMessage("cannot open " + path_));
    }
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) throw Failure(errnoMessage("cannot stat " + path_));
    std::array<uint8_t, kManifestHeaderBytes> head{};
    int64_t got = readFullAt(fd_.get(), head.data(), head.size(), 0);
    if (got < 0) throw Failure(errnoMessage("cannot read " + path_));
    // A file shorter than a header reports its own length; otherwise its length is checked against the table.
    const uint64_t length = uint64_t(got) < head.size() ? uint64_t(got) : uint64_t(st.st_size);
    header_ = decodeHeader(head.data(), length, path_);

    std::vector<uint8_t> chunk(kTableChunk);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t done = 0; done < header_.tableBytes();) {
        size_t n = size_t(std::min<uint64_t>(chunk.size(), header_.tableBytes() - done));
        int64_t r = readFullAt(fd_.get(), chunk.data(), n, kManifestHeaderBytes + done);
        if (r < 0) throw Failure(errnoMessage("cannot read " + path_));
        if (size_t(r) != n) throw Failure(path_ + " is truncated");
        crc = crc32cExtend(crc, chunk.data(), n);
        done += n;
    }
    if (~crc != header_.tableCrc) throw Failure(path_ + " fails its checksum: the manifest is damaged");
}

void ManifestReader::stripeChecksums(uint64_t stripe, std::vector<uint32_t>& out) const {
    const uint64_t count = header_.checksumsPerStripe();
    std::vector<uint8_t> raw(count * 4);
    int64_t r = readFullAt(fd_.get(), raw.data(), raw.size(), kManifestHeaderBytes + stripe * count * 4);
    if (r < 0) throw Failure(errnoMessage("cannot read " + path_));
    if (size_t(r) != raw.size()) throw Failure(path_ + " was truncated while in use");
    out.resize(count);
    for (uint64_t i = 0; i < count; ++i) out[i] = get32(&raw[i * 4]);
}

ManifestWriter::ManifestWriter(int dirFd, const std::string& dirPath) : file_(dirFd, dirPath, kManifestName) {}

void ManifestWriter::appendStripe(const std::vector<uint32_t>& checksums) {
    bytes_.resize(checksums.size() * 4);
    for (size_t i = 0; i < checksums.size(); ++i) put32(&bytes_[i * 4], checksums[i]);
    tableCrc_ = crc32cExtend(tableCrc_, bytes_.data(), bytes_.size());
    writeFullAt(file_.fd(), bytes_.data(), bytes_.size(), offset_, kManifestName);
    offset_ += bytes_.size();
}

void ManifestWriter::finish(ManifestHeader header) {
    header.tableCrc = ~tableCrc_;
    auto head = encodeHeader(header);
    writeFullAt(file_.fd(), head.data(), head.size(), 0, kManifestName);
}

void ManifestWriter::commit() { file_.commit(false); }

}  // namespace zorvtool

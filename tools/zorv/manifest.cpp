#include "manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zorv.h"

namespace zorvtool {

namespace {

constexpr std::array<uint8_t, 8> kManifestMagic = {'Z', 'O', 'R', 'V', 'M', 'A', 'N', 0};
constexpr std::array<uint8_t, 8> kShardMagic = {'Z', 'O', 'R', 'V', 'S', 'H', 'D', 0};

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

std::array<uint8_t, kHeaderBytes> encodeHeader(const ManifestHeader& h, const std::array<uint8_t, 8>& magic,
                                               uint32_t at52) {
    std::array<uint8_t, kHeaderBytes> b{};
    std::memcpy(b.data(), magic.data(), magic.size());
    put32(&b[8], h.format);
    put32(&b[12], h.geometry.dataNum);
    put32(&b[16], h.geometry.parityNum);
    put32(&b[20], h.geometry.codeType);
    put32(&b[24], h.packetSize);
    put32(&b[28], h.blockSize);
    put64(&b[32], h.fileSize);
    put64(&b[40], h.stripes);
    put32(&b[48], h.fileCrc);
    put32(&b[52], at52);
    put32(&b[56], h.setId);
    put32(&b[60], crc32c(b.data(), 60));
    return b;
}

// Why the header's sizes cannot be an encode's; empty when they can.
std::string sizeFault(const ManifestHeader& h) {
    if (h.packetSize == 0 || h.packetSize % packetStep(h.geometry.codeType) != 0 || h.blockSize == 0 ||
        h.blockSize % h.packetSize != 0)
        return "names packets of " + std::to_string(h.packetSize) + " bytes in blocks of " +
               std::to_string(h.blockSize) + " bytes, which code type " + std::to_string(h.geometry.codeType) +
               " cannot use";
    if (h.blockSize > kMaxBlockSize)
        return "names blocks of " + std::to_string(h.blockSize) + " bytes, more than the " +
               std::to_string(kMaxBlockSize) + " an encode writes";
    // A bound far above any real file keeps every size product in 64 bits.
    if (h.fileSize > (uint64_t(1) << 56))
        return "is inconsistent: it names a file of " + std::to_string(h.fileSize) + " bytes";
    // The stripe count follows from the file size, and with it every table and shard size.
    const uint64_t perStripe = h.stripeDataBytes();
    const uint64_t expectedStripes = h.fileSize / perStripe + (h.fileSize % perStripe != 0);
    if (h.stripes != expectedStripes)
        return "is inconsistent: " + std::to_string(h.stripes) + " stripes for a file of " +
               std::to_string(h.fileSize) + " bytes";
    return "";
}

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

bool ManifestHeader::sameSet(const ManifestHeader& o) const {
    return format == o.format && geometry.dataNum == o.geometry.dataNum &&
           geometry.parityNum == o.geometry.parityNum && geometry.codeType == o.geometry.codeType &&
           packetSize == o.packetSize && blockSize == o.blockSize && fileSize == o.fileSize &&
           stripes == o.stripes && fileCrc == o.fileCrc && setId == o.setId;
}

std::array<uint8_t, kHeaderBytes> encodeManifestHeader(const ManifestHeader& h) {
    return encodeHeader(h, kManifestMagic, h.hasCopies() ? 0 : h.tableCrc);
}

std::array<uint8_t, kHeaderBytes> encodeShardHeader(const ManifestHeader& h, uint32_t shard) {
    return encodeHeader(h, kShardMagic, shard);
}

HeaderCheck checkHeader(const uint8_t* b, uint64_t available, HeaderKind kind) {
    HeaderCheck c;
    const bool shard = kind == HeaderKind::kShard;
    if (available < kHeaderBytes) {
        c.why = "is truncated (" + std::to_string(available) + " bytes)";
        return c;
    }
    const auto& magic = shard ? kShardMagic : kManifestMagic;
    if (std::memcmp(b, magic.data(), magic.size()) != 0) {
        c.why = shard ? "has no zorv shard header" : "is not a zorv manifest";
        return c;
    }
    if (get32(&b[60]) != crc32c(b, 60)) {
        c.why = "fails its checksum";
        return c;
    }
    ManifestHeader& h = c.header;
    h.format = get32(&b[8]);
    if (h.format != kFormatWithCopies && (shard || h.format != kFormatManifestOnly)) {
        c.why = "has format version " + std::to_string(h.format) + ", this zorv reads versions 1 and 2";
        return c;
    }
    h.geometry = {get32(&b[12]), get32(&b[16]), get32(&b[20])};
    h.packetSize = get32(&b[24]);
    h.blockSize = get32(&b[28]);
    h.fileSize = get64(&b[32]);
    h.stripes = get64(&b[40]);
    h.fileCrc = get32(&b[48]);
    const uint32_t at52 = get32(&b[52]);
    h.setId = get32(&b[56]);
    if (shard) c.shard = at52;
    else if (!h.hasCopies()) h.tableCrc = at52;

    if (!isServed(h.geometry)) {
        c.why = "names the geometry " + h.geometry.describe() + ", which this build of libzorv does not serve";
        c.unserved = true;
        return c;
    }
    c.why = sizeFault(h);
    if (c.why.empty() && shard && c.shard >= h.geometry.shards())
        c.why = "names itself shard " + std::to_string(c.shard) + " of " + std::to_string(h.geometry.shards());
    c.ok = c.why.empty();
    return c;
}

void encodeChecksums(const ManifestHeader& h, uint32_t shard, uint64_t stripe, const uint32_t* sums, size_t count,
                     uint8_t* out) {
    for (size_t i = 0; i < count; ++i) put32(out + i * 4, sums[i]);
    if (!h.hasCopies()) return;
    uint8_t key[16];
    put32(key, h.setId);
    put32(key + 4, shard);
    put64(key + 8, stripe);
    put32(out + count * 4, ~crc32cExtend(crc32cExtend(0xFFFFFFFFu, key, sizeof key), out, count * 4));
}

bool decodeChecksums(const ManifestHeader& h, uint32_t shard, uint64_t stripe, const uint8_t* bytes, size_t count,
                     uint32_t* sums) {
    if (h.hasCopies()) {
        uint8_t key[16];
        put32(key, h.setId);
        put32(key + 4, shard);
        put64(key + 8, stripe);
        if (get32(bytes + count * 4) != ~crc32cExtend(crc32cExtend(0xFFFFFFFFu, key, sizeof key), bytes, count * 4))
            return false;
    }
    for (size_t i = 0; i < count; ++i) sums[i] = get32(bytes + i * 4);
    return true;
}

void checkManifestOnlyTable(int fd, const ManifestHeader& h, const std::string& path) {
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(kTableChunk, std::max<uint64_t>(h.tableBytes(), 1))));
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t done = 0; done < h.tableBytes();) {
        size_t n = size_t(std::min<uint64_t>(chunk.size(), h.tableBytes() - done));
        int64_t r = readFullAt(fd, chunk.data(), n, kHeaderBytes + done);
        if (r < 0) throw Failure(errnoMessage("cannot read " + path));
        if (size_t(r) != n) throw Failure(path + " is truncated");
        crc = crc32cExtend(crc, chunk.data(), n);
        done += n;
    }
    if (~crc != h.tableCrc) throw Failure(path + " fails its checksum: the manifest is damaged");
}

}  // namespace zorvtool

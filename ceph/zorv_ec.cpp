// libzorv behind Ceph's erasure-code interface.
//
// Chunks are libzorv's blocks: chunk i < k is data block i, chunk k + r is
// parity block r, and a chunk is a whole number of packets. Every call works
// on the chunk buffers Ceph hands over (copying only a chunk that is not
// contiguous and 64-byte aligned) and allocates only the chunk buffers it
// returns. Errors are negative errno values: -EINVAL for what the caller got
// wrong, -EIO for a loss pattern the code cannot rebuild.
#include "zorv_ec.h"

#include <zorv.h>

#include "common/served_geometry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>

namespace zorv_ceph {
namespace {

constexpr uint32_t kMaxChunks = 32; // 28 data + 4 parity at most
constexpr uint32_t kLrcBlocks = 31;

// Reads profile[key] as a decimal number no larger than max; a missing or
// empty value takes the default, which is written back into the profile (as
// Ceph's own plugins do, so that the stored profile says what is in use).
int profile_number(ceph::ErasureCodeProfile &profile, const std::string &key, uint32_t fallback,
                   uint32_t max, uint32_t *out, std::ostream &ss) {
  auto it = profile.find(key);
  if (it == profile.end() || it->second.empty()) {
    profile[key] = std::to_string(fallback);
    *out = fallback;
    return 0;
  }
  const std::string &text = it->second;
  uint64_t value = 0;
  bool ok = text.size() <= 10;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!ok || value > max) {
    ss << "zorv: " << key << "=" << text << " is not a whole number from 0 to " << max;
    return -EINVAL;
  }
  *out = static_cast<uint32_t>(value);
  return 0;
}

std::string profile_text(ceph::ErasureCodeProfile &profile, const std::string &key,
                         const std::string &fallback) {
  auto it = profile.find(key);
  if (it == profile.end() || it->second.empty()) {
    profile[key] = fallback;
    return fallback;
  }
  return it->second;
}

// One erasure-code call's parameters (no losses).
ZorvEcParam ec_param(uint32_t k, uint32_t m, uint32_t packet_size, uint32_t block_size,
                     uint32_t code_type) {
  ZorvEcParam p{};
  p.dataNum = k;
  p.parityNum = m;
  p.packetSize = packet_size;
  p.blockSize = block_size;
  p.codeType = code_type;
  return p;
}

// "m=1: k=2-25; m=2: ..." for one code type, from the library itself.
std::string served_geometries(uint32_t code_type) {
  std::string out;
  for (uint32_t m = 1; m <= 4; ++m) {
    const std::string ks = zorv_served::describeRuns(zorv_served::servedDataCounts(m, code_type));
    if (!ks.empty()) {
      out.append(out.empty() ? "" : "; ").append("m=").append(std::to_string(m)).append(": k=").append(ks);
    }
  }
  return out;
}

bool contiguous_and_aligned(ceph::bufferlist &chunk) {
  return chunk.is_contiguous() &&
         reinterpret_cast<uintptr_t>(chunk.c_str()) % kChunkAlign == 0;
}

// Makes chunk one aligned buffer, copying only when it is not one already.
void make_aligned(ceph::bufferlist &chunk) {
  if (chunk.length() == 0 || contiguous_and_aligned(chunk)) {
    return;
  }
  ceph::bufferptr copy(ceph::buffer::create_aligned(chunk.length(), kChunkAlign));
  chunk.begin().copy(chunk.length(), copy.c_str());
  chunk.clear();
  chunk.push_back(std::move(copy));
}

ceph::bufferptr new_chunk(uint32_t size) {
  return ceph::bufferptr(ceph::buffer::create_aligned(size, kChunkAlign));
}

int library_status(int32_t status) {
  return status == 0 ? 0 : status == 1 ? -EIO : -EINVAL;
}

ZorvLrcParam lrc_param(uint32_t packet_size, uint32_t block_size, uint32_t code_type) {
  ZorvLrcParam p{};
  p.dataNum = 28;
  p.globalParityNum = 2;
  p.localParityNum = 1;
  p.packetSize = packet_size;
  p.blockSize = block_size;
  p.codeType = code_type;
  return p;
}

// Whether the locally repairable code rebuilds the blocks flagged in lost
// (at most 3) from all the others: a decode of one 64-byte unit per block,
// which the library refuses with 1 for the patterns it does not serve.
bool lrc_serves(const std::array<bool, kLrcBlocks> &lost) {
  alignas(64) std::array<uint8_t, kLrcBlocks * 64> memory{};
  std::array<uint8_t *, kLrcBlocks> blocks{};
  ZorvLrcParam p = lrc_param(64, 64, 0);
  for (uint32_t i = 0; i < kLrcBlocks; ++i) {
    blocks[i] = memory.data() + i * 64;
    if (lost[i]) {
      if (p.lossNum == 3) {
        return false;
      }
      p.lossIndex[p.lossNum++] = i;
    }
  }
  return p.lossNum == 0 || ZorvLrcDecode(blocks.data(), blocks.data() + 28, &p) == 0;
}

// The blocks other than lost that rebuild it alone (its local group), as
// the library names them.
std::array<bool, kLrcBlocks> lrc_group_of(uint32_t lost) {
  std::array<uint8_t, kLrcBlocks> avail;
  avail.fill(1);
  avail[lost] = 0;
  std::array<uint8_t, kLrcBlocks> need{};
  ZorvLrcParam p = lrc_param(64, 64, 0);
  p.lossNum = 1;
  p.lossIndex[0] = lost;
  std::array<bool, kLrcBlocks> group{};
  if (ZorvLrcMininumToDecode(need.data(), avail.data(), &p, kLrcBlocks, kLrcBlocks) == 0) {
    for (uint32_t i = 0; i < kLrcBlocks; ++i) {
      group[i] = need[i] == 1;
    }
  }
  return group;
}

bool valid_ids(const std::set<int> &ids, uint32_t n) {
  return ids.empty() || (*ids.begin() >= 0 && static_cast<uint32_t>(*ids.rbegin()) < n);
}

} // namespace

int ZorvErasureCode::init(ceph::ErasureCodeProfile &profile, std::ostream *messages) {
  std::ostringstream unheard;
  std::ostream &ss = messages ? *messages : unheard;
  uint32_t k = 0, m = 0, code_type = 0, packet = 0;
  int r = profile_number(profile, "k", 2, 1000, &k, ss);
  if (r == 0) r = profile_number(profile, "m", 2, 1000, &m, ss);
  if (r == 0) r = profile_number(profile, "codetype", 0, 2, &code_type, ss);
  if (r == 0) r = profile_number(profile, "packetsize", 4096, kMaxPacketSize, &packet, ss);
  if (r != 0) {
    return r;
  }
  if (packet == 0 || packet % 64 != 0 || (code_type == 1 && packet % 4096 != 0)) {
    ss << "zorv: packetsize=" << packet << " must be a non-zero multiple of "
       << (code_type == 1 ? "4096 with codetype=1" : "64") << ", at most " << kMaxPacketSize;
    return -EINVAL;
  }
  if (!zorv_served::geometryServed(k, m, code_type)) {
    ss << "zorv: k=" << k << " m=" << m << " is not served with codetype=" << code_type
       << "; codetype=" << code_type << " serves " << served_geometries(code_type)
       << (code_type != 2 ? " (k=28 m=3: the 28+2+1 locally repairable code)" : "");
    return -EINVAL;
  }
  k_ = k;
  m_ = m;
  code_type_ = code_type;
  packet_size_ = packet;
  rule_root_ = profile_text(profile, "crush-root", "default");
  rule_failure_domain_ = profile_text(profile, "crush-failure-domain", "host");
  rule_device_class_ = profile_text(profile, "crush-device-class", "");
  profile_ = profile;
  return 0;
}

int ZorvErasureCode::create_rule(const std::string &name, CrushWrapper &crush,
                                 std::ostream *ss) const {
  const int rule = crush.add_simple_rule(name, rule_root_, rule_failure_domain_,
                                         rule_device_class_, "indep", kErasureRuleType, ss);
  if (rule >= 0 && k_ + m_ > 20 && ss != nullptr) {
    // Pacific's simple rules take at most 20 chunks; the pool needs the rule
    // widened (see "Using libzorv in Ceph" in the README).
    *ss << "zorv: rule " << name << " takes at most 20 chunks; widen it to " << k_ + m_
            << " before creating the pool";
  }
  return rule;
}

unsigned int ZorvErasureCode::get_chunk_size(unsigned int stripe_width) const {
  if (k_ == 0) {
    return 0; // not initialised
  }
  uint64_t per_chunk = (uint64_t{stripe_width} + k_ - 1) / k_;
  per_chunk = std::max<uint64_t>(per_chunk, 1);
  per_chunk = (per_chunk + packet_size_ - 1) / packet_size_ * packet_size_;
  const uint64_t largest = std::numeric_limits<unsigned int>::max() / packet_size_ * packet_size_;
  return static_cast<unsigned int>(std::min(per_chunk, largest));
}

int ZorvErasureCode::choose_reads(const std::set<int> &want_to_read,
                                  const std::set<int> &available, std::set<int> *reads) const {
  const uint32_t n = k_ + m_;
  if (!valid_ids(want_to_read, n)) {
    return -EINVAL;
  }
  std::set<int> avail;
  for (int id : available) {
    if (id >= 0 && static_cast<uint32_t>(id) < n) {
      avail.insert(id);
    }
  }
  reads->clear();
  if (std::includes(avail.begin(), avail.end(), want_to_read.begin(), want_to_read.end())) {
    *reads = want_to_read;
    return 0;
  }
  if (!locally_repairable()) {
    // Any k chunks rebuild the others; the lowest ids keep to data chunks.
    if (avail.size() < k_) {
      return -EIO;
    }
    auto end = avail.begin();
    std::advance(end, k_);
    reads->insert(avail.begin(), end);
    return 0;
  }

  std::vector<int> missing;
  std::set_difference(want_to_read.begin(), want_to_read.end(), avail.begin(), avail.end(),
                      std::back_inserter(missing));
  if (missing.size() == 1) {
    // One chunk: its local group, when the whole group is there.
    const auto group = lrc_group_of(static_cast<uint32_t>(missing[0]));
    bool complete = true;
    for (uint32_t i = 0; i < n; ++i) {
      complete = complete && (!group[i] || avail.count(static_cast<int>(i)) == 1);
    }
    if (complete) {
      for (uint32_t i = 0; i < n; ++i) {
        if (group[i]) {
          reads->insert(static_cast<int>(i));
        }
      }
      for (int id : want_to_read) {
        if (avail.count(id) == 1) {
          reads->insert(id);
        }
      }
      return 0;
    }
  }
  // Otherwise every absent chunk is rebuilt: at most 3, in a pattern the
  // code serves. Chunks beyond 28 are left unread while the pattern of
  // those not read stays one the code serves.
  std::array<bool, kLrcBlocks> lost{};
  for (uint32_t i = 0; i < n; ++i) {
    lost[i] = avail.count(static_cast<int>(i)) == 0;
  }
  if (avail.size() < 28 || !lrc_serves(lost)) {
    return -EIO;
  }
  *reads = avail;
  for (auto it = avail.rbegin(); it != avail.rend() && reads->size() > 28; ++it) {
    if (want_to_read.count(*it) == 1) {
      continue;
    }
    lost[static_cast<uint32_t>(*it)] = true;
    if (lrc_serves(lost)) {
      reads->erase(*it);
    } else {
      lost[static_cast<uint32_t>(*it)] = false;
    }
  }
  return 0;
}

int ZorvErasureCode::minimum_to_decode(const std::set<int> &want_to_read,
                                       const std::set<int> &available,
                                       std::map<int, std::vector<std::pair<int, int>>> *minimum) {
  std::set<int> reads;
  const int r = choose_reads(want_to_read, available, &reads);
  if (r != 0) {
    return r;
  }
  minimum->clear();
  for (int id : reads) {
    // Whole chunks: sub-chunk 0, one sub-chunk long.
    (*minimum)[id] = {{0, 1}};
  }
  return 0;
}

int ZorvErasureCode::minimum_to_decode_with_cost(const std::set<int> &want_to_read,
                                                 const std::map<int, int> &available,
                                                 std::set<int> *minimum) {
  // Every chunk costs the same to this code's choice.
  std::set<int> avail;
  for (const auto &entry : available) {
    avail.insert(entry.first);
  }
  return choose_reads(want_to_read, avail, minimum);
}

int ZorvErasureCode::encode(const std::set<int> &want_to_encode, const ceph::bufferlist &in,
                            std::map<int, ceph::bufferlist> *encoded) {
  const uint32_t n = k_ + m_;
  if (!valid_ids(want_to_encode, n)) {
    return -EINVAL;
  }
  const uint32_t size = get_chunk_size(in.length());
  if (uint64_t{size} * k_ < in.length()) {
    return -EINVAL;
  }
  encoded->clear();
  for (uint32_t i = 0; i < k_; ++i) {
    const uint64_t offset = uint64_t{i} * size;
    ceph::bufferlist &chunk = (*encoded)[static_cast<int>(i)];
    if (offset + size <= in.length()) {
      chunk.substr_of(in, static_cast<unsigned>(offset), size);
      make_aligned(chunk);
    } else {
      // The tail of the input, then zeros.
      ceph::bufferptr padded = new_chunk(size);
      const uint32_t have =
          offset < in.length() ? static_cast<uint32_t>(in.length() - offset) : 0;
      if (have > 0) {
        in.begin(static_cast<unsigned>(offset)).copy(have, padded.c_str());
      }
      std::memset(padded.c_str() + have, 0, size - have);
      chunk.push_back(std::move(padded));
    }
  }
  for (uint32_t i = k_; i < n; ++i) {
    (*encoded)[static_cast<int>(i)].push_back(new_chunk(size));
  }
  const int r = encode_chunks(want_to_encode, encoded);
  if (r != 0) {
    return r;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (want_to_encode.count(static_cast<int>(i)) == 0) {
      encoded->erase(static_cast<int>(i));
    }
  }
  return 0;
}

int ZorvErasureCode::encode_chunks(const std::set<int> & /*want_to_encode*/,
                                   std::map<int, ceph::bufferlist> *encoded) {
  const uint32_t n = k_ + m_;
  std::array<uint8_t *, kMaxChunks> blocks{};
  uint32_t size = 0;
  for (uint32_t i = 0; i < n; ++i) {
    auto it = encoded->find(static_cast<int>(i));
    if (it == encoded->end()) {
      return -EINVAL;
    }
    if (i == 0) {
      size = it->second.length();
    }
    if (it->second.length() != size || size == 0 || size % packet_size_ != 0) {
      return -EINVAL;
    }
    make_aligned(it->second);
    blocks[i] = reinterpret_cast<uint8_t *>(it->second.c_str());
  }
  int32_t status;
  if (locally_repairable()) {
    const ZorvLrcParam p = lrc_param(packet_size_, size, code_type_);
    status = ZorvLrcEncode(blocks.data(), blocks.data() + k_, &p);
  } else {
    const ZorvEcParam p = ec_param(k_, m_, packet_size_, size, code_type_);
    status = ZorvEcEncode(blocks.data(), blocks.data() + k_, &p);
  }
  return status == 0 ? 0 : -EINVAL;
}

int ZorvErasureCode::rebuild(uint8_t *const *blocks, const bool *lost, uint32_t block_size) const {
  const uint32_t n = k_ + m_;
  uint32_t count = 0;
  std::array<uint32_t, 6> index{};
  for (uint32_t i = 0; i < n; ++i) {
    if (lost[i]) {
      if (count == m_) {
        return -EIO;
      }
      index[count++] = i;
    }
  }
  if (count == 0) {
    return 0;
  }
  if (locally_repairable()) {
    ZorvLrcParam p = lrc_param(packet_size_, block_size, code_type_);
    p.lossNum = count;
    std::copy(index.begin(), index.end(), p.lossIndex);
    return library_status(ZorvLrcDecode(blocks, blocks + k_, &p));
  }
  ZorvEcParam p = ec_param(k_, m_, packet_size_, block_size, code_type_);
  p.lossNum = count;
  std::copy(index.begin(), index.end(), p.lossIndex);
  return library_status(ZorvEcDecode(blocks, blocks + k_, &p));
}

int ZorvErasureCode::decode(const std::set<int> &want_to_read,
                            const std::map<int, ceph::bufferlist> &chunks,
                            std::map<int, ceph::bufferlist> *decoded, int /*chunk_size*/) {
  bool all_there = true;
  for (int id : want_to_read) {
    all_there = all_there && chunks.count(id) == 1;
  }
  if (!all_there) {
    return decode_chunks(want_to_read, chunks, decoded);
  }
  decoded->clear();
  for (int id : want_to_read) {
    (*decoded)[id] = chunks.at(id);
  }
  return 0;
}

int ZorvErasureCode::decode_chunks(const std::set<int> &want_to_read,
                                   const std::map<int, ceph::bufferlist> &chunks,
                                   std::map<int, ceph::bufferlist> *decoded) {
  const uint32_t n = k_ + m_;
  if (!valid_ids(want_to_read, n) || chunks.empty()) {
    return chunks.empty() && valid_ids(want_to_read, n) ? -EIO : -EINVAL;
  }
  const uint64_t size = chunks.begin()->second.length();
  if (size == 0 || size % packet_size_ != 0 || size > std::numeric_limits<uint32_t>::max()) {
    return -EINVAL;
  }
  std::array<ceph::bufferlist, kMaxChunks> held;
  std::array<uint8_t *, kMaxChunks> blocks{};
  std::array<bool, kMaxChunks> lost{};
  uint32_t absent = 0;
  for (uint32_t i = 0; i < n; ++i) {
    lost[i] = chunks.count(static_cast<int>(i)) == 0;
    absent += lost[i] ? 1 : 0;
  }
  for (const auto &entry : chunks) {
    if (entry.first < 0 || static_cast<uint32_t>(entry.first) >= n ||
        entry.second.length() != size) {
      return -EINVAL;
    }
  }
  std::vector<int> missing;
  for (int id : want_to_read) {
    if (chunks.count(id) == 0) {
      missing.push_back(id);
    }
  }
  if (missing.empty()) {
    decoded->clear();
    for (int id : want_to_read) {
      (*decoded)[id] = chunks.at(id);
    }
    return 0;
  }
  if (locally_repairable() && absent > 3) {
    // Only a single wanted chunk whose local group is all there can be
    // rebuilt; the library then reads that group alone, so the blocks
    // outside it need only a valid address.
    if (missing.size() != 1) {
      return -EIO;
    }
    const auto group = lrc_group_of(static_cast<uint32_t>(missing[0]));
    for (uint32_t i = 0; i < n; ++i) {
      if (group[i] && lost[i]) {
        return -EIO;
      }
      lost[i] = static_cast<int>(i) == missing[0];
    }
  } else if (absent > m_) {
    return -EIO;
  }

  uint8_t *stand_in = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    auto it = chunks.find(static_cast<int>(i));
    if (it != chunks.end()) {
      held[i] = it->second;
      make_aligned(held[i]);
      blocks[i] = reinterpret_cast<uint8_t *>(held[i].c_str());
      stand_in = blocks[i];
    } else if (lost[i]) {
      held[i].push_back(new_chunk(static_cast<uint32_t>(size)));
      blocks[i] = reinterpret_cast<uint8_t *>(held[i].c_str());
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (blocks[i] == nullptr) {
      blocks[i] = stand_in; // absent, outside the group: never read
    }
  }
  const int r = rebuild(blocks.data(), lost.data(), static_cast<uint32_t>(size));
  if (r != 0) {
    return r;
  }
  decoded->clear();
  for (uint32_t i = 0; i < n; ++i) {
    if (lost[i] || want_to_read.count(static_cast<int>(i)) == 1) {
      (*decoded)[static_cast<int>(i)] = std::move(held[i]);
    }
  }
  return 0;
}

int ZorvErasureCode::decode_concat(const std::map<int, ceph::bufferlist> &chunks,
                                   ceph::bufferlist *decoded) {
  std::set<int> want;
  for (uint32_t i = 0; i < k_; ++i) {
    want.insert(static_cast<int>(i));
  }
  std::map<int, ceph::bufferlist> out;
  const int r = decode(want, chunks, &out, 0);
  if (r != 0) {
    return r;
  }
  for (uint32_t i = 0; i < k_; ++i) {
    decoded->claim_append(out[static_cast<int>(i)]);
  }
  return 0;
}

} // namespace zorv_ceph

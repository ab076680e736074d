#include "read_plan.h"

#include <zorv.h>

#include <array>
#include <cerrno>

namespace zorv_ceph {
namespace {

constexpr uint32_t kLrcBlocks = 31;

ZorvLrcParam lrc_probe_param() {
  ZorvLrcParam p{};
  p.dataNum = 28;
  p.globalParityNum = 2;
  p.localParityNum = 1;
  p.packetSize = 64;
  p.blockSize = 64;
  return p;
}

// Whether the 28+2+1 code rebuilds the blocks in lost (at most 3) from all
// the others: a decode of one 64-byte unit per block, which the library
// refuses with 1 for the patterns it does not serve.
bool lrc_serves(ChunkSet lost) {
  if (lost == 0) {
    return true;
  }
  if (chunk_count(lost) > 3) {
    return false;
  }
  alignas(64) std::array<uint8_t, kLrcBlocks * 64> memory{};
  std::array<uint8_t *, kLrcBlocks> blocks{};
  ZorvLrcParam p = lrc_probe_param();
  for (uint32_t i = 0; i < kLrcBlocks; ++i) {
    blocks[i] = memory.data() + i * 64;
    if (has_chunk(lost, i)) {
      p.lossIndex[p.lossNum++] = i;
    }
  }
  return ZorvLrcDecode(blocks.data(), blocks.data() + 28, &p) == 0;
}

// The blocks other than lost that rebuild it alone (its local group), as
// the library names them.
ChunkSet lrc_group_of(uint32_t lost) {
  std::array<uint8_t, kLrcBlocks> avail;
  avail.fill(1);
  avail[lost] = 0;
  std::array<uint8_t, kLrcBlocks> need{};
  ZorvLrcParam p = lrc_probe_param();
  p.lossNum = 1;
  p.lossIndex[0] = lost;
  ChunkSet group = 0;
  if (ZorvLrcMininumToDecode(need.data(), avail.data(), &p, kLrcBlocks, kLrcBlocks) == 0) {
    for (uint32_t i = 0; i < kLrcBlocks; ++i) {
      group |= need[i] == 1 ? chunk_bit(i) : 0;
    }
  }
  return group;
}

// The lowest k ids of available: data chunks first, so that a read of
// them needs no decode when they are all there.
ChunkSet lowest(ChunkSet available, uint32_t k) {
  ChunkSet out = 0;
  for (uint32_t i = 0; i < kMaxChunks && chunk_count(out) < k; ++i) {
    out |= available & chunk_bit(i);
  }
  return out;
}

// One lost chunk of the 28+2+1 code: its local group, when all there.
bool local_group_reads(ChunkSet want, ChunkSet available, uint32_t missing, ChunkSet *reads) {
  const ChunkSet group = lrc_group_of(missing);
  if (group == 0 || (group & ~available) != 0) {
    return false;
  }
  *reads = group | (want & available);
  return true;
}

// Every absent chunk rebuilt; chunks are left unread, highest first, while
// the pattern of those not read stays one the code serves.
int lrc_wide_reads(ChunkSet want, ChunkSet available, ChunkSet *reads) {
  ChunkSet lost = first_chunks(kLrcBlocks) & ~available;
  if (chunk_count(available) < 28 || !lrc_serves(lost)) {
    return -EIO;
  }
  *reads = available;
  for (int i = kLrcBlocks - 1; i >= 0 && chunk_count(*reads) > 28; --i) {
    const auto id = static_cast<uint32_t>(i);
    if (!has_chunk(available, id) || has_chunk(want, id)) {
      continue;
    }
    if (lrc_serves(lost | chunk_bit(id))) {
      lost |= chunk_bit(id);
      *reads &= ~chunk_bit(id);
    }
  }
  return 0;
}

} // namespace

int choose_reads(const StripeCodec &code, ChunkSet want, ChunkSet available, ChunkSet *reads) {
  available &= first_chunks(code.chunks());
  if ((want & ~available) == 0) {
    *reads = want;
    return 0;
  }
  if (!code.locally_repairable()) {
    if (chunk_count(available) < code.k()) {
      return -EIO;
    }
    *reads = lowest(available, code.k());
    return 0;
  }
  const ChunkSet missing = want & ~available;
  if (chunk_count(missing) == 1 &&
      local_group_reads(want, available, static_cast<uint32_t>(std::countr_zero(missing)), reads)) {
    return 0;
  }
  return lrc_wide_reads(want, available, reads);
}

int chunks_to_rebuild(const StripeCodec &code, ChunkSet want, ChunkSet present, ChunkSet *lost) {
  const ChunkSet absent = first_chunks(code.chunks()) & ~present;
  const ChunkSet missing = want & ~present;
  if (missing == 0) {
    *lost = 0;
    return 0;
  }
  if (code.locally_repairable() && chunk_count(absent) > 3) {
    if (chunk_count(missing) != 1) {
      return -EIO;
    }
    const ChunkSet group = lrc_group_of(static_cast<uint32_t>(std::countr_zero(missing)));
    if ((group & absent) != 0) {
      return -EIO;
    }
    *lost = missing;
    return 0;
  }
  if (chunk_count(absent) > code.m()) {
    return -EIO;
  }
  *lost = absent;
  return 0;
}

} // namespace zorv_ceph

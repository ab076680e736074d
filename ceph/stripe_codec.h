// The one place the plugin calls libzorv: a pool profile's code over raw
// chunk buffers (no Ceph types). Chunk i < k is data block i, chunk k + r is
// parity block r. Errors are negative errno values: -EINVAL for what the
// caller got wrong, -EIO for a loss pattern the code cannot rebuild.
#ifndef ZORV_CEPH_STRIPE_CODEC_H
#define ZORV_CEPH_STRIPE_CODEC_H

#include <cstdint>

#include "chunk_set.h"
#include "profile.h"

namespace zorv_ceph {

class StripeCodec {
public:
  StripeCodec() = default;
  explicit StripeCodec(const CodeProfile &profile);

  uint32_t k() const { return k_; }
  uint32_t m() const { return m_; }
  uint32_t chunks() const { return k_ + m_; }
  uint32_t packet_size() const { return packet_size_; }
  // The 28+2+1 code, whose local groups the read planning knows.
  bool locally_repairable() const { return k_ == 28 && m_ == 3; }

  // A chunk for a stripe of stripe_width bytes: its share, in whole packets.
  uint32_t chunk_size(uint32_t stripe_width) const;
  // The smallest piece of a chunk (at an offset that is a multiple of it)
  // whose parity depends on that piece of the data chunks alone: 64 bytes
  // (4096 with codetype=1) for codes that work byte by byte, the packet for
  // codes that mix the bytes of a packet (the vector codes' sub-vectors).
  uint32_t granularity() const { return granularity_; }

  // Computes the parity blocks blocks[k..) of size bytes from the data blocks.
  int encode(uint8_t *const *blocks, uint32_t size) const;
  // Rebuilds the blocks in lost, in place; every one of the k + m pointers
  // must be valid (those of blocks the pattern does not read may repeat one).
  int rebuild(uint8_t *const *blocks, ChunkSet lost, uint32_t size) const;
  // Folds delta (old XOR new bytes of data chunk index) into every parity block.
  int update(uint32_t index, const uint8_t *delta, uint8_t *const *parity, uint32_t size) const;

private:
  // The packet size a call on size bytes uses: the profile's when size is
  // whole packets, else the largest that divides both and is a multiple of
  // the granularity (the bytes are the same: see granularity()); 0 if none.
  uint32_t packet_for(uint32_t size) const;
  uint32_t measure_granularity() const;

  uint32_t k_ = 0;
  uint32_t m_ = 0;
  uint32_t code_type_ = 0;
  uint32_t packet_size_ = 0;
  uint32_t granularity_ = 0;
};

} // namespace zorv_ceph

#endif

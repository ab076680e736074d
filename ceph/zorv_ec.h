// libzorv as a Ceph erasure code: one object per pool profile.
#ifndef ZORV_CEPH_ZORV_EC_H
#define ZORV_CEPH_ZORV_EC_H

#include <cstdint>

#include "ceph_ec_abi.h"

namespace zorv_ceph {

// Chunk buffers handed to libzorv start on this boundary (a copy is made only
// for a chunk that is not contiguous or not aligned).
inline constexpr unsigned kChunkAlign = 64;
// Largest accepted packetsize: a chunk is at least one packet, and chunk
// sizes must stay far from the 32-bit limits of the library and of Ceph.
inline constexpr uint32_t kMaxPacketSize = 1u << 20;
// Ceph's rule type of erasure-coded pools.
inline constexpr int kErasureRuleType = 3;

class ZorvErasureCode final : public ceph::ErasureCodeInterface {
public:
  int init(ceph::ErasureCodeProfile &profile, std::ostream *ss) override;
  const ceph::ErasureCodeProfile &get_profile() const override { return profile_; }
  int create_rule(const std::string &name, CrushWrapper &crush, std::ostream *ss) const override;
  unsigned int get_chunk_count() const override { return k_ + m_; }
  unsigned int get_data_chunk_count() const override { return k_; }
  unsigned int get_coding_chunk_count() const override { return m_; }
  int get_sub_chunk_count() override { return 1; }
  unsigned int get_chunk_size(unsigned int stripe_width) const override;
  int minimum_to_decode(const std::set<int> &want_to_read, const std::set<int> &available,
                        std::map<int, std::vector<std::pair<int, int>>> *minimum) override;
  int minimum_to_decode_with_cost(const std::set<int> &want_to_read,
                                  const std::map<int, int> &available,
                                  std::set<int> *minimum) override;
  int encode(const std::set<int> &want_to_encode, const ceph::bufferlist &in,
             std::map<int, ceph::bufferlist> *encoded) override;
  int encode_chunks(const std::set<int> &want_to_encode,
                    std::map<int, ceph::bufferlist> *encoded) override;
  int decode(const std::set<int> &want_to_read, const std::map<int, ceph::bufferlist> &chunks,
             std::map<int, ceph::bufferlist> *decoded, int chunk_size) override;
  int decode_chunks(const std::set<int> &want_to_read,
                    const std::map<int, ceph::bufferlist> &chunks,
                    std::map<int, ceph::bufferlist> *decoded) override;
  const std::vector<int> &get_chunk_mapping() const override { return chunk_mapping_; }
  int decode_concat(const std::map<int, ceph::bufferlist> &chunks,
                    ceph::bufferlist *decoded) override;

  bool locally_repairable() const { return k_ == 28 && m_ == 3; }

private:
  // The chunks to read to rebuild want_to_read from available, or -EIO.
  int choose_reads(const std::set<int> &want_to_read, const std::set<int> &available,
                   std::set<int> *reads) const;
  // Rebuilds, in blocks (k + m pointers, all non-null), the blocks whose
  // lost[] flag is set; 0, -EIO (a pattern the code cannot rebuild) or -EINVAL.
  int rebuild(uint8_t *const *blocks, const bool *lost, uint32_t block_size) const;

  ceph::ErasureCodeProfile profile_;
  std::vector<int> chunk_mapping_; // always empty: chunks keep Ceph's order
  uint32_t k_ = 0;
  uint32_t m_ = 0;
  uint32_t code_type_ = 0;
  uint32_t packet_size_ = 0;
  std::string rule_root_;
  std::string rule_failure_domain_;
  std::string rule_device_class_;
};

} // namespace zorv_ceph

#endif

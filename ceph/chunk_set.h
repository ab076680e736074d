// A set of chunk ids of one stripe (at most 32: 28 data + 4 parity), as bits:
// what the plugin's planning works on, whichever container Ceph's interface
// generation passes.
#ifndef ZORV_CEPH_CHUNK_SET_H
#define ZORV_CEPH_CHUNK_SET_H

#include <bit>
#include <cstdint>

namespace zorv_ceph {

using ChunkSet = uint32_t;

inline constexpr uint32_t kMaxChunks = 32;

constexpr ChunkSet chunk_bit(uint32_t id) { return ChunkSet{1} << id; }
constexpr bool has_chunk(ChunkSet set, uint32_t id) { return (set >> id & 1) != 0; }
constexpr uint32_t chunk_count(ChunkSet set) { return static_cast<uint32_t>(std::popcount(set)); }
// Chunks 0..n-1.
constexpr ChunkSet first_chunks(uint32_t n) { return n >= 32 ? ~ChunkSet{0} : chunk_bit(n) - 1; }

} // namespace zorv_ceph

#endif

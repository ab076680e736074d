// Chunk buffers as libzorv takes them: one contiguous run of bytes starting
// on a 64-byte boundary. A bufferlist is copied only when it is not that
// already; the plugin allocates only the chunks it returns.
#ifndef ZORV_CEPH_CHUNK_BUFFERS_H
#define ZORV_CEPH_CHUNK_BUFFERS_H

#include <cstdint>

#include "abi/host.h"

namespace zorv_ceph {

inline constexpr unsigned kChunkAlign = 64;

// Makes chunk one aligned buffer, copying only when it is not one already.
void make_aligned(ceph::bufferlist &chunk);
// A new aligned chunk of size bytes (contents undefined).
ceph::bufferptr new_chunk(uint32_t size);
// The bytes of an aligned bufferlist (see make_aligned).
inline uint8_t *bytes_of(ceph::bufferlist &chunk) {
  return reinterpret_cast<uint8_t *>(chunk.c_str());
}

} // namespace zorv_ceph

#endif

// Which chunks to read, and which to rebuild, for a set of wanted chunks:
// any k chunks for the codes without local groups; for the 28+2+1 code a
// lost chunk's local group when that is all there, else the fewest chunks
// whose absence the code still serves.
#ifndef ZORV_CEPH_READ_PLAN_H
#define ZORV_CEPH_READ_PLAN_H

#include "chunk_set.h"
#include "stripe_codec.h"

namespace zorv_ceph {

// The chunks to read to have want from available: 0, or -EIO when no
// choice rebuilds it. (Ids beyond the stripe in available are ignored.)
int choose_reads(const StripeCodec &code, ChunkSet want, ChunkSet available, ChunkSet *reads);

// The chunks a rebuild computes to deliver want from the chunks present:
// every absent one, or for the 28+2+1 code with more than three absent, the
// one wanted chunk alone (from its local group, which must be all there:
// the blocks outside it are then never read). 0 or -EIO.
int chunks_to_rebuild(const StripeCodec &code, ChunkSet want, ChunkSet present, ChunkSet *lost);

} // namespace zorv_ceph

#endif

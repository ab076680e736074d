// Reading a set one stripe at a time: the blocks, the checksums they should
// have (the manifest's row, else each shard's record) and, packet by packet,
// whether they do. Reads run on any thread; what they found is noted in the
// set's states afterwards, in stripe order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "coder.h"
#include "shard_set.h"

namespace zorvtool {

struct StripeRead {
    explicit StripeRead(const Geometry& g) : buffer(g) {}

    uint64_t stripe = 0;
    // The whole packets some shard holds of this stripe's blocks: all of
    // them but in a damaged set, whose memory thus follows what its shards hold.
    Stripe buffer;
    uint32_t packets = 0;
    bool whole = false;
    std::vector<uint32_t> expected;  // shard-major, packets per shard
    std::vector<uint32_t> actual;
    std::vector<uint8_t> lost;
    bool rowKnown = false;  // some manifest copy's row gave every block's checksums
    uint32_t known = 0;     // blocks whose expected checksums are known
    uint32_t lostMask = 0;  // blocks with a lost packet
    uint32_t badRecords = 0;
    uint32_t readErrors = 0;
    std::vector<uint8_t> badRows;  // per manifest copy
    std::vector<uint8_t> raw;      // scratch for rows and records
    std::vector<uint32_t> own;

    bool packetLost(uint32_t shard, uint32_t packet) const {
        return packet >= packets || lost[size_t(shard) * packets + packet] != 0;
    }
};

class StripeReader {
public:
    // allCopies: every manifest copy's row is checked (verify, repair); else
    // the first sound one is enough.
    StripeReader(const ShardSet& set, bool allCopies) : set_(set), allCopies_(allCopies) {}

    void read(uint64_t stripe, StripeRead& r) const;
    // Notes the damage a read found in the set's states.
    static void record(ShardSet& set, const StripeRead& r);
    // Whether rebuilt blocks, whose packet checksums the rebuild gave in
    // sums (block after block, in the order of rebuilt), match their
    // expected checksums (a block whose checksums are lost everywhere matches).
    static bool rebuiltMatch(const StripeRead& r, std::span<const uint32_t> rebuilt, std::span<const uint32_t> sums);
    // Puts those checksums into r.actual: then it holds what a repair writes.
    static void takeRebuiltChecksums(StripeRead& r, std::span<const uint32_t> rebuilt, std::span<const uint32_t> sums);

private:
    uint32_t heldLength(uint64_t stripe) const;
    void readRows(StripeRead& r) const;
    void readBlock(uint32_t shard, StripeRead& r) const;
    void readRecord(uint32_t shard, StripeRead& r) const;

    const ShardSet& set_;
    bool allCopies_;
};

}  // namespace zorvtool

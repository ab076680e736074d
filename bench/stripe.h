// The bytes the workloads run on: aligned buffers, stripes of k data and m
// parity blocks, the worst loss pattern, and saved copies to check against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace bench {

// 64-byte aligned; its zeroed pages arrive lazily and are filled only when used.
struct Buffer {
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    explicit Buffer(uint64_t size);
    uint8_t *get() const { return bytes.get(); }
};

// xorshift64 bytes from a seed (a tail shorter than 8 bytes is left as it is).
void fillRandom(uint8_t *p, uint64_t size, uint64_t seed);

struct Stripe {
    unsigned k, m;
    uint64_t block;
    std::vector<Buffer> storage;
    std::vector<uint8_t *> ptrs;  // k data then m parity
    Stripe(unsigned k_, unsigned m_, uint64_t block_);
    uint8_t *const *data() const { return ptrs.data(); }
    uint8_t *const *parity() const { return ptrs.data() + k; }
    void fillData();
};

// The worst loss pattern: m blocks spread over the data (all data and the last
// parities when m exceeds k).
std::vector<unsigned> worstLosses(unsigned k, unsigned m);

std::vector<unsigned> allParities(const Stripe &s);

// Overwrites the given blocks, so that only a rebuild brings them back.
void garble(Stripe &s, const std::vector<unsigned> &which);

// Copies of given blocks, to garble them and check what a decode rebuilds.
struct Saved {
    std::vector<std::vector<uint8_t>> copies;
    void save(const Stripe &s, const std::vector<unsigned> &which);
    void restore(Stripe &s, const std::vector<unsigned> &which) const;
    bool same(const Stripe &s, const std::vector<unsigned> &which) const;
};

}  // namespace bench

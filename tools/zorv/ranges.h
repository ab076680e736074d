// Numbers (packet numbers, stripe numbers, byte offsets) added in ascending
// order and kept as merged ranges. Past a chosen number of ranges only the
// count grows, so a shard damaged throughout costs no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zorvtool {

class RangeList {
public:
    explicit RangeList(size_t kept = 8) : kept_(kept) {}
    static RangeList unbounded() { return RangeList(std::numeric_limits<size_t>::max()); }

    void add(uint64_t n) { addRange(n, n); }
    void addRange(uint64_t first, uint64_t last);
    uint64_t count() const { return count_; }
    const std::vector<std::pair<uint64_t, uint64_t>>& ranges() const { return ranges_; }
    std::string describe() const;  // "3, 7-9, 12 and 40 more"

private:
    size_t kept_;
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;
    uint64_t count_ = 0;
    uint64_t listed_ = 0;
};

}  // namespace zorvtool

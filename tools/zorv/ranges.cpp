/*
 * Merges adjacent ranges as they arrive, which relies on ascending input without overlaps, and
 * words the result.
 */
#include "ranges.h"

namespace zorvtool {

void RangeList::addRange(uint64_t first, uint64_t last) {
    const uint64_t n = last - first + 1;
    count_ += n;
    // With two ranges kept, adding 3, 7, 8, 12 counts 4 but lists 3, giving "3, 7-8 and 1 more".
    if (!ranges_.empty() && ranges_.back().second + 1 == first) {
        ranges_.back().second = last;
        listed_ += n;
    } else if (ranges_.size() < kept_) {
        ranges_.emplace_back(first, last);
        listed_ += n;
    }
}

std::string RangeList::describe() const {
    std::string out;
    for (const auto& [first, last] : ranges_) {
        if (!out.empty()) out += ", ";
        out += std::to_string(first);
        if (last > first) out += "-" + std::to_string(last);
    }
    if (count_ > listed_) out += " and " + std::to_string(count_ - listed_) + " more";
    return out;
}

}  // namespace zorvtool

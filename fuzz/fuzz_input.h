// Reads typed values off a fuzzer's byte string; past its end every read is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zorv::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
        return v;
    }
    std::size_t left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A failed property: crash so the fuzzer keeps the input.
inline void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace zorv::fuzz

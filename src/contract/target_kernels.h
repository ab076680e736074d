// The kernels of one target: every codec's routines (by CodecId, from the
// codec list) and the checksums. Each target's table is built in its own
// namespace by contract/target_kernels.cpp; the interface picks one at load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "contract/codec.h"

namespace zorv {

// Every codec, in the order of the codec list.
enum class CodecId : uint8_t {
#define ZORV_CODEC(id, ...) id,
#include "contract/codec_list.h"
#undef ZORV_CODEC
    count,
};
inline constexpr std::size_t kCodecCount = static_cast<std::size_t>(CodecId::count);

using Crc32cFn = uint32_t (*)(uint32_t crc, const uint8_t* buf, uint64_t len);
using Crc16Fn = uint16_t (*)(uint16_t crc, const uint8_t* buf, uint64_t len);

struct TargetKernels {
    const char* name;
    std::array<const CodecKernels*, kCodecCount> codecs;
    Crc32cFn crc32c;
    Crc16Fn crc16T10Dif;

    const CodecKernels& operator[](CodecId id) const { return *codecs[static_cast<std::size_t>(id)]; }
};

}  // namespace zorv

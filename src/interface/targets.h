// The kernels of one target, and the target this process runs. Every kernel
// is compiled once per target (simd/target.h); each target offers the same
// set below, and the load sequence picks the best the processor has (or the
// one ZORV_TARGET names, when the processor has it). The choice is made once
// and read-only afterwards; every exported call reaches its kernels through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "interface/codec.h"

namespace zorv {

// A codec's per-target routines; its record (codecs/codecs.h) holds the
// name, the tables and routines that reach these on the chosen target.
struct CodecKernels {
    EncodeFn encode;
    PrepareDecodeFn prepareDecode;
    UpdateFn update;
};

// Every codec with kernels, in the order of TargetKernels::codecs.
enum class CodecId : uint8_t {
    qrs1,
    qrs2_1,
    qrs3_1,
    qrs4_1,
    qrs5_1,
    qrs6_1,
    qrsShort2,
    qrsShort3,
    qrsShort4,
    qrs2,
    qrs3,
    qrs4,
    qrs4_2,
    qrs8_2,
    qrs8_3,
    qrs25_4,
    qecVector22,
    qecVector62,
    qecVector63,
    qecVector82,
    qecVector8_3,
    qecVector12_3,
    qecVector20_3,
    qlrc2821,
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

// The targets of this platform, best last.
struct TargetChoice {
    const char* name;
    const TargetKernels* kernels;
    bool supported;  // by this processor
};
std::size_t platformTargets(TargetChoice* out, std::size_t capacity);

// Picks the target: the one `requested` names if this processor has it,
// otherwise the best it has. Null or unknown names give the best.
const TargetKernels* chooseTarget(const char* requested);

// The chosen target, set by the load sequence before anything else runs.
extern const TargetKernels* activeKernels;
void selectActiveTarget();

// A record's slots on the chosen target.
template <CodecId C>
int encodeOnTarget(uint32_t k, uint32_t blockSize, uint8_t* const* data, uint8_t* const* parity) {
    return (*activeKernels)[C].encode(k, blockSize, data, parity);
}
template <CodecId C>
DecodeKernel prepareDecodeOnTarget(DecodeContext* ctx, const void* param) {
    return (*activeKernels)[C].prepareDecode(ctx, param);
}
template <CodecId C>
int updateOnTarget(uint32_t k, uint32_t dataIndex, uint32_t bytes, const uint8_t* delta, uint8_t* const* parity) {
    return (*activeKernels)[C].update(k, dataIndex, bytes, delta, parity);
}

}  // namespace zorv

// Every kernel set this target compiles, one per codec, and its checksums:
// defined by the codec and checksum kernel files of the target, collected
// into the target's TargetKernels by target_kernels.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "interface/targets.h"
#include "simd/target.h"

namespace zorv::ZORV_TARGET_NS {

extern const CodecKernels qrs1Kernels;
extern const std::array<CodecKernels, 5> singleLossKernels;  // "qrs_2_1" .. "qrs_6_1"
extern const CodecKernels qrsShort2Kernels;
extern const CodecKernels qrsShort3Kernels;
extern const CodecKernels qrsShort4Kernels;
extern const CodecKernels qrs2Kernels;
extern const CodecKernels qrs3Kernels;
extern const CodecKernels qrs4Kernels;
extern const CodecKernels qrs4_2Kernels;
extern const CodecKernels qrs8_2Kernels;
extern const CodecKernels qrs8_3Kernels;
extern const CodecKernels qrs25_4Kernels;
extern const CodecKernels qecVector22Kernels;
extern const CodecKernels qecVector62Kernels;
extern const CodecKernels qecVector63Kernels;
extern const CodecKernels qecVector82Kernels;
extern const CodecKernels qecVector8_3Kernels;
extern const CodecKernels qecVector12_3Kernels;
extern const CodecKernels qecVector20_3Kernels;
extern const CodecKernels qlrc2821Kernels;

uint32_t crc32c(uint32_t crc, const uint8_t* buf, uint64_t len);
uint16_t crc16T10Dif(uint16_t crc, const uint8_t* buf, uint64_t len);

}  // namespace zorv::ZORV_TARGET_NS

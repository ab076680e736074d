// Both checksums against bit-serial references, one call over the buffer and
// the same buffer split in two calls at an arbitrary point, on the exported
// calls and on every target the processor runs.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "interface/targets.h"
#include "tests/support/crc_reference.h"
#include "zorv.h"

namespace {

using zorv::fuzz::require;
using zorv::test::crc16T10DifBitSerial;
using zorv::test::crc32cBitSerial;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    uint32_t reg32;
    uint16_t reg16, split;
    std::memcpy(&reg32, data, 4);
    std::memcpy(&reg16, data + 4, 2);
    std::memcpy(&split, data + 6, 2);
    const uint8_t* buf = data + 8;
    const std::size_t n = size - 8;
    const std::size_t cut = n == 0 ? 0 : split % (n + 1);

    const uint32_t want32 = crc32cBitSerial(reg32, buf, n);
    require(ZorvCrc32c(reg32, buf, n) == want32);
    require(ZorvCrc32c(ZorvCrc32c(reg32, buf, cut), buf + cut, n - cut) == want32);
    require(ZorvCrc32c(reg32, nullptr, n) == reg32);

    const uint16_t want16 = crc16T10DifBitSerial(reg16, buf, n);
    require(ZorvCrc16T10Dif(reg16, buf, n) == want16);
    require(ZorvCrc16T10Dif(ZorvCrc16T10Dif(reg16, buf, cut), buf + cut, n - cut) == want16);
    require(ZorvCrc16T10Dif(reg16, nullptr, n) == reg16);

    zorv::TargetChoice targets[8];
    const std::size_t count = zorv::platformTargets(targets, 8);
    for (std::size_t t = 0; t < count; ++t) {
        if (!targets[t].supported) continue;
        const zorv::TargetKernels& k = *targets[t].kernels;
        require(k.crc32c(k.crc32c(reg32, buf, cut), buf + cut, n - cut) == want32);
        require(k.crc16T10Dif(k.crc16T10Dif(reg16, buf, cut), buf + cut, n - cut) == want16);
    }
    return 0;
}

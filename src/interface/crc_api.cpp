// The checksum exports: the chosen target's kernels (crc/).
#include "interface/targets.h"
#include "zorv.h"

using zorv::activeKernels;

extern "C" {

ZORV_API uint32_t ZorvCrc32c(uint32_t crc, const uint8_t* buf, uint64_t len) {
    return activeKernels->crc32c(crc, buf, len);
}

ZORV_API uint16_t ZorvCrc16T10Dif(uint16_t crc, const uint8_t* buf, uint64_t len) {
    return activeKernels->crc16T10Dif(crc, buf, len);
}

}  // extern "C"

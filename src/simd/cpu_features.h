// What the processor offers, read directly from CPUID and XGETBV on x86-64
// (and the auxiliary vector on aarch64): no library call and no global
// state, so it is safe anywhere, an IFUNC resolver included. A register file
// only counts when the operating system saves it (XCR0).
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace zorv {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse42 = false;
    bool pclmul = false;
    bool avx2 = false;
    bool avx512 = false;  // F, BW and VL
    bool gfni = false;
    bool vpclmulqdq = false;
    bool erms = false;  // fast REP MOVSB
    // aarch64
    bool sha3 = false;  // EOR3, BCAX
    bool sve = false;
    unsigned sveVectorBytes = 0;  // the vector length of this thread, where SVE is
};

#if defined(__x86_64__)
inline uint64_t readXcr0() {
    uint32_t lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}
#endif

inline CpuFeatures cpuFeatures() {
    CpuFeatures f;
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    f.ssse3 = (c >> 9) & 1u;
    f.sse42 = (c >> 20) & 1u;
    f.pclmul = (c >> 1) & 1u;
    const bool osxsave = (c >> 27) & 1u, avx = (c >> 28) & 1u;
    const uint64_t xcr0 = osxsave ? readXcr0() : 0;
    const bool ymmSaved = (xcr0 & 0x6) == 0x6;    // SSE and AVX state
    const bool zmmSaved = (xcr0 & 0xE6) == 0xE6;  // and the opmask and both ZMM halves
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
    f.avx2 = avx && ymmSaved && ((b >> 5) & 1u);
    f.avx512 = f.avx2 && zmmSaved && ((b >> 16) & 1u) && ((b >> 30) & 1u) && ((b >> 31) & 1u);
    f.gfni = (c >> 8) & 1u;
    f.vpclmulqdq = avx && ymmSaved && ((c >> 10) & 1u);
    f.erms = (b >> 9) & 1u;
#elif defined(__aarch64__)
    const unsigned long hwcap = getauxval(AT_HWCAP);
    f.sha3 = (hwcap & HWCAP_SHA3) != 0;
    f.sve = (hwcap & HWCAP_SVE) != 0;
    if (f.sve) {
        // RDVL gives the vector length in bytes; assembled here for SVE
        // whatever the translation unit's own flags, and volatile so that it
        // stays behind the test (it faults where there is no SVE).
        uint64_t bytes;
        __asm__ volatile(".arch_extension sve\n\trdvl %0, #1" : "=r"(bytes));
        f.sveVectorBytes = static_cast<unsigned>(bytes);
    }
#endif
    return f;
}

}  // namespace zorv

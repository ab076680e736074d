// Code-generation hints for the table-driven kernels, at no cost in
// instructions: where a sum is formed, and prefetches that fold their
// distance into the instruction.
#pragma once

#include "simd/simd.h"

namespace zorv::simd {

// Materialises v at this point of the program, in a vector register, so the
// compiler does not reorder a sum into long-lived temporaries.
inline void keepInRegister(Vec& v) {
#if defined(__aarch64__)
    __asm__("" : "+w"(v));
#else
    __asm__("" : "+x"(v));
#endif
}

// prefetchL1Stream(p + kAhead) and prefetchL2Keep(p + kAhead) with the
// distance as an immediate of the instruction.
template <int kAhead>
inline void prefetchL1StreamAhead(const void* p) {
#if defined(__aarch64__)
    __asm__ volatile("prfm pldl1strm, [%0, %1]" : : "r"(p), "i"(kAhead));
#else
    _mm_prefetch(static_cast<const char*>(p) + kAhead, _MM_HINT_NTA);
#endif
}

template <int kAhead>
inline void prefetchL2KeepAhead(const void* p) {
#if defined(__aarch64__)
    __asm__ volatile("prfm pldl2keep, [%0, %1]" : : "r"(p), "i"(kAhead));
#else
    _mm_prefetch(static_cast<const char*>(p) + kAhead, _MM_HINT_T1);
#endif
}

}  // namespace zorv::simd

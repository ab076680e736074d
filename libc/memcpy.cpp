// libzorv_libc's only export. On x86-64 memcpy is an indirect function: the
// loader asks resolveMemcpy once which copy to bind, the widest the processor
// runs (the portable one without SSSE3), and the one that hands large counts
// to REP MOVSB where the processor moves strings fast. aarch64 binds the NEON
// copy, every other architecture the portable one. The resolver may run
// before this library is relocated, so it reads the processor with CPUID
// alone and names functions of this library only.
#include <cstddef>

#include "simd/cpu_features.h"

using CopyFn = void* (*)(void*, const void*, std::size_t);

namespace zorv::portable {
void* copyForward(void* dst, const void* src, std::size_t n);
}  // namespace zorv::portable

#if defined(__x86_64__)

namespace zorv::sse {
void* copyForward(void* dst, const void* src, std::size_t n);
void* copyForwardStrings(void* dst, const void* src, std::size_t n);
}  // namespace zorv::sse
namespace zorv::avx2 {
void* copyForward(void* dst, const void* src, std::size_t n);
void* copyForwardStrings(void* dst, const void* src, std::size_t n);
}  // namespace zorv::avx2
namespace zorv::avx512 {
void* copyForward(void* dst, const void* src, std::size_t n);
void* copyForwardStrings(void* dst, const void* src, std::size_t n);
}  // namespace zorv::avx512

extern "C" {

// Hidden: the loader calls it through memcpy's IFUNC entry, nothing else does.
__attribute__((visibility("hidden"))) CopyFn resolveMemcpy() {
    const zorv::CpuFeatures f = zorv::cpuFeatures();
#if defined(ZORV_HAVE_TARGET_AVX512)
    if (f.avx512) return f.erms ? zorv::avx512::copyForwardStrings : zorv::avx512::copyForward;
#endif
#if defined(ZORV_HAVE_TARGET_AVX2)
    if (f.avx2) return f.erms ? zorv::avx2::copyForwardStrings : zorv::avx2::copyForward;
#endif
#if defined(ZORV_HAVE_TARGET_SSE)
    if (f.ssse3 && f.sse42) return f.erms ? zorv::sse::copyForwardStrings : zorv::sse::copyForward;
#endif
    return zorv::portable::copyForward;
}

__attribute__((visibility("default"), ifunc("resolveMemcpy"))) void* memcpy(void* dst, const void* src,
                                                                            std::size_t n);

}  // extern "C"

#elif defined(__aarch64__)

namespace zorv::neon {
void* copyForward(void* dst, const void* src, std::size_t n);
}

extern "C" __attribute__((visibility("default"))) void* memcpy(void* dst, const void* src, std::size_t n) {
    return zorv::neon::copyForward(dst, src, n);
}

#else

extern "C" __attribute__((visibility("default"))) void* memcpy(void* dst, const void* src, std::size_t n) {
    return zorv::portable::copyForward(dst, src, n);
}

#endif

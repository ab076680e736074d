// The load of libzorv: its time or instructions, and the bytes it holds once loaded.
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "zorv_side.h"

namespace bench {
namespace {

// Its constructor builds every table, its destructor frees them. Nothing else
// of this program has opened the library when this runs.
class Load final : public Workload {
public:
    Status setup() override {
        void *h = dlopen(ZORV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) return Status::mismatch;
        const bool ok = dlsym(h, "ZorvEcEncode") != nullptr;
        dlclose(h);
        return ok ? Status::ok : Status::mismatch;
    }
    void run(uint64_t iterations) override {
        for (uint64_t i = 0; i < iterations; ++i) {
            void *h = dlopen(ZORV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            if (h == nullptr) fail(dlerror());
            dlclose(h);
        }
    }
    bool verify() override { return true; }
};

// The memory sizes of a loaded library's writable and read-only segments.
struct Image {
    const char *name;
    uint64_t writable = 0;
    uint64_t readOnly = 0;
};

int segmentSizes(dl_phdr_info *info, size_t, void *arg) {
    Image *img = static_cast<Image *>(arg);
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, img->name) == nullptr) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        ((ph.p_flags & PF_W) ? img->writable : img->readOnly) += ph.p_memsz;
    }
    return 1;
}

uint64_t heapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

}  // namespace

std::unique_ptr<Workload> loadWorkload() { return std::make_unique<Load>(); }

// The heap libzorv holds (malloc accounting around the load, which includes a
// little of the loader's own bookkeeping) and the segments of libzorv and of
// ISA-L, linked into this program.
int printLoadedBytes() {
    const uint64_t before = heapInUse();
    void *h = dlopen(ZORV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) fail(dlerror());
    const uint64_t after = heapInUse();
    Image zorvImage{"libzorv.so"};
    dl_iterate_phdr(segmentSizes, &zorvImage);
    Image isalImage{"libisal.so"};
    dl_iterate_phdr(segmentSizes, &isalImage);
    std::printf("zorv_heap\t%llu\n", (unsigned long long)(after - before));
    std::printf("zorv_writable\t%llu\n", (unsigned long long)zorvImage.writable);
    std::printf("zorv_readonly\t%llu\n", (unsigned long long)zorvImage.readOnly);
    std::printf("isal_writable\t%llu\n", (unsigned long long)isalImage.writable);
    std::printf("isal_readonly\t%llu\n", (unsigned long long)isalImage.readOnly);
    dlclose(h);
    return 0;
}

}  // namespace bench

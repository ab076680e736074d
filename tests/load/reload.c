/* Loads and unloads libzorv many times in one process. Every round builds the
 * tables (an encode through the fresh mapping gives the right parity) and
 * dlclose really unmaps the library; under LeakSanitizer a round that does
 * not free what its load allocated shows up as a leak at exit. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorv.h"

typedef int32_t (*EcCall)(uint8_t *const *, uint8_t *const *, const ZorvEcParam *);

static int round_trip(void *lib) {
    EcCall encode = (EcCall)dlsym(lib, "ZorvEcEncode");
    EcCall decode = (EcCall)dlsym(lib, "ZorvEcDecode");
    if (encode == NULL || decode == NULL) return 0;
    uint8_t d[3][128], p[128], expect[128];
    for (int i = 0; i < 3; ++i) memset(d[i], 0x11 << i, sizeof d[i]);
    for (int j = 0; j < 128; ++j) expect[j] = d[0][j] ^ d[1][j] ^ d[2][j];
    uint8_t *data[3] = {d[0], d[1], d[2]}, *parity[1] = {p};
    ZorvEcParam param = {3, 1, 64, 128, 1, {1}, 0};
    if (encode(data, parity, &param) != 0 || memcmp(p, expect, sizeof p) != 0) return 0;
    memset(d[1], 0, sizeof d[1]);
    if (decode(data, parity, &param) != 0) return 0;
    for (int j = 0; j < 128; ++j)
        if (d[1][j] != 0x22) return 0;
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const int rounds = argc > 2 ? atoi(argv[2]) : 100;
    for (int r = 0; r < rounds; ++r) {
        void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (lib == NULL) {
            fprintf(stderr, "round %d: dlopen failed: %s\n", r, dlerror());
            return 1;
        }
        if (!round_trip(lib)) {
            fprintf(stderr, "round %d: wrong bytes\n", r);
            return 1;
        }
        if (dlclose(lib) != 0 || dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != NULL) {
            fprintf(stderr, "round %d: the library stayed mapped\n", r);
            return 1;
        }
    }
    printf("%d loads and unloads\n", rounds);
    return 0;
}

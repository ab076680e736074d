/* A program linked with libzorv_libc ahead of the C library: its memcpy must
 * be the library's, both the symbol the loader bound and the one called. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef void *(*MemcpyFn)(void *, const void *, size_t);

int main(void) {
    MemcpyFn volatile bound = memcpy;
    Dl_info info;
    if (dladdr((void *)bound, &info) == 0 || info.dli_fname == NULL) {
        fprintf(stderr, "memcpy is in no loaded object\n");
        return 1;
    }
    if (strstr(info.dli_fname, "libzorv_libc") == NULL) {
        fprintf(stderr, "memcpy is bound to %s, not libzorv_libc\n", info.dli_fname);
        return 1;
    }
    if (dlsym(RTLD_DEFAULT, "memcpy") != (void *)bound) {
        fprintf(stderr, "the global scope finds another memcpy first\n");
        return 1;
    }
    /* Built without builtins: this is a real call through the program's PLT. */
    unsigned char src[300], dst[302];
    for (int i = 0; i < 300; ++i) src[i] = (unsigned char)(i * 7 + 1);
    dst[0] = dst[301] = 0xEE;
    if (memcpy(dst + 1, src, 300) != dst + 1 || dst[0] != 0xEE || dst[301] != 0xEE) {
        fprintf(stderr, "memcpy returned the wrong pointer or wrote outside\n");
        return 1;
    }
    for (int i = 0; i < 300; ++i) {
        if (dst[i + 1] != src[i]) {
            fprintf(stderr, "byte %d not copied\n", i);
            return 1;
        }
    }
    printf("memcpy comes from %s\n", info.dli_fname);
    return 0;
}

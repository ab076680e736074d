/*
 * A QEMU TCG plugin that counts the guest instructions a program executes.
 *
 *   qemu-aarch64 -plugin ./libinsn_count.so,out=FILE PROGRAM ARGS...
 *
 * writes the total, one decimal number and a newline, to FILE when the guest
 * exits. Every translated block adds its length to one 64-bit counter each
 * time it starts (an inline add, no call into the plugin), so the count is
 * exact for straight-line user code. The counter is not atomic: count
 * single-threaded programs.
 *
 * Debian ships QEMU without the plugin header; the few declarations used are
 * written out here, as QEMU's plugin interface (version 1, QEMU 7) defines
 * them. QEMU resolves them in its own executable when it loads the plugin.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;

enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr,
                                              uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);

#define PLUGIN_EXPORT __attribute__((visibility("default")))

PLUGIN_EXPORT int qemu_plugin_version = 1;

static uint64_t executed;
static char outPath[4096];

/* At translation: the block's length is added to the counter whenever it runs. */
static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed,
                                             (uint64_t)qemu_plugin_tb_n_insns(tb));
}

static void onExit(qemu_plugin_id_t id, void *userdata) {
    (void)id;
    (void)userdata;
    FILE *f = fopen(outPath, "w");
    if (f == NULL) {
        fprintf(stderr, "insn_count: cannot write %s\n", outPath);
        return;
    }
    fprintf(f, "%llu\n", (unsigned long long)executed);
    fclose(f);
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv) {
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0 && strlen(argv[i] + 4) < sizeof outPath) {
            strcpy(outPath, argv[i] + 4);
        } else {
            fprintf(stderr, "insn_count: unknown argument %s (expected out=FILE)\n", argv[i]);
            return -1;
        }
    }
    if (outPath[0] == '\0') {
        fprintf(stderr, "insn_count: out=FILE is required\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
    qemu_plugin_register_atexit_cb(id, onExit, NULL);
    return 0;
}

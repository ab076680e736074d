/* Links the installed library and encodes one small stripe. */
#include <stdio.h>
#include <string.h>

#include <zorv.h>

int main(void) {
    uint8_t d0[64], d1[64], p0[64];
    memset(d0, 0x0F, sizeof d0);
    memset(d1, 0xF0, sizeof d1);
    uint8_t *data[2] = {d0, d1}, *parity[1] = {p0};
    ZorvEcParam param = {2, 1, 64, 64, 0, {0}, 0};
    if (ZorvEcEncode(data, parity, &param) != 0 || p0[0] != 0xFF) {
        printf("consumer: encode failed\n");
        return 1;
    }
    return 0;
}

/* Prints the target the library chose: the forced-target test runs it with
 * different values of ZORV_TARGET. */
#include <stdio.h>

#include "zorv.h"

int main(void) {
    printf("%s\n", ZorvTargetName());
    return 0;
}

/*
** bind.c -- binding: EK_INIT takes the nine callbacks and the host version and returns the
** KernelInterface, through which the host reaches every entry point.
*/
#include "example_host.h"

int main(void) {
    KernelInterface *ki = bindKernel();
    if (ki == NULL) {
        fprintf(stderr, "EK_INIT refused the binding\n");
        return 1;
    }
    CHECK(ki->version == EK_KERNEL_VERSION);
    /* The fold table is built once, from foldCase, while binding. */
    CHECK(ki->foldTable['a'] == 'A' && ki->foldTable['A'] == 'A' && ki->foldTable['1'] == '1');
    CHECK(ki->hostAlloc == hostAlloc && ki->singleByteText == 1);

    /* Only the high half of the host version is compared: 0x0040xxxx is accepted. */
    KernelInterface *other = EK_INIT(1, isBlank, isWordChar, isFoldCase, otherCase, foldCase, hostMove, hostFree,
                                     hostAlloc, 0x0040ffffu);
    CHECK(other != NULL && other != ki); /* every binding is independent */
    if (other != NULL) hostFree(other);
    CHECK(EK_INIT(1, isBlank, isWordChar, isFoldCase, otherCase, foldCase, hostMove, hostFree, hostAlloc,
                  0x00410000u) == NULL);
    return finish(ki);
}

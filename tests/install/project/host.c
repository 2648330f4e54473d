/* An outside host built against the installed kernel: binds, creates an instance, types a line and
** saves it through a write callback, then checks the saved bytes. Exit status 0 on success. */
#include <ekernel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void *EK_CALL hostAlloc(int32_t size) { return malloc((size_t)size); }
static void EK_CALL hostFree(void *block) { free(block); }
/* The source comes before the destination here, the reverse of memmove, so the two are swapped in
   the call. memmove also allows the ranges to overlap. */
static void EK_CALL hostMove(int32_t length, const void *source, void *destination) {
    memmove(destination, source, (size_t)length);
}
/* Folding goes to upper case, so 'a' (97) becomes 65, and isFoldCase must accept exactly the
   letters this produces. Bytes outside the ASCII letters pass through unchanged. */
static uint8_t EK_CALL foldCase(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 32) : c; }
static uint8_t EK_CALL otherCase(uint8_t c) { return c >= 'A' && c <= 'Z' ? (uint8_t)(c + 32) : c; }
static uint8_t EK_CALL isFoldCase(uint8_t c) { return c >= 'A' && c <= 'Z'; }
static uint8_t EK_CALL isWordChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

static char saved[256];
static size_t savedLength;

static int16_t EK_CALL writeSaved(int16_t count, const uint8_t *bytes, int32_t userData) {
    (void)userData;
    /* The check comes before the copy, so a refused piece leaves the buffer and its length as they
       were. With 250 bytes held, 6 more fit and 7 return -1. */
    if (savedLength + (size_t)count > sizeof saved) return -1;
    memcpy(saved + savedLength, bytes, (size_t)count);
    savedLength += (size_t)count;
    return count;
}

int main(void) {
    static const char expected[] = "installed\r\nkernel";
    KernelInterface *ki = EK_INIT(1, isBlank, isWordChar, isFoldCase, otherCase, foldCase, hostMove,
                                  hostFree, hostAlloc, EK_HOST_VERSION);
    if (ki == NULL || ki->version != EK_KERNEL_VERSION) {
        fprintf(stderr, "EK_INIT refused the binding\n");
        return 1;
    }
    /* The block is sized for 25, the same number that goes into height, so change both together. */
    EditView *view = (EditView *)calloc(1, EK_VIEW_SIZE(25));
    view->height = 25;
    view->width = 80;
    if (ki->createInstance(0, view, ki) != 1) {
        fprintf(stderr, "no instance\n");
        return 1;
    }

    /* Commands lie back to back: ek_cmd_begin returns where the next one starts. The start of each
       is kept because operands are put at offsets from it, and the save result is read back
       through it after the run. */
    uint8_t list[96], *next = list, *type, *save;
    type = next;
    next = ek_cmd_begin(type, EK_CMD_TYPE_STRING);
    ek_put_ptr(type, 2, "installed\rkernel");
    save = next;
    next = ek_cmd_begin(save, EK_CMD_SAVE_TEXT);
    ek_put_write_fn(save, 2, writeSaved);
    ek_put_i32(save, 6, 0);
    ek_put_u8(save, 10, 1); /* keep each line's own line end */
    ek_cmd_begin(next, EK_CMD_END);

    int16_t status = ki->runCommands(list, view);
    /* The length is compared before memcmp, so the bytes are looked at only when all 17 have
       arrived. */
    int ok = status == 0 && ek_cmd_result(save) == 0 && savedLength == strlen(expected) &&
             memcmp(saved, expected, savedLength) == 0 && view->handle->lineCount == 2;
    if (!ok) fprintf(stderr, "status %d, saved %d bytes: %.*s\n", status, (int)savedLength, (int)savedLength, saved);
    /* The handle is read from the view, so the release comes before free(view), and the interface
       goes last because its own hostFree is called through it. */
    if (ki->releaseInstance(view->handle) != 1) ok = 0;
    free(view);
    ki->hostFree(ki);
    puts(ok ? "installed kernel works" : "installed kernel FAILED");
    return ok ? 0 : 1;
}

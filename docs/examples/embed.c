/* embed.c -- a complete host: binds the kernel, types two lines and writes the text to stdout. */
#include <ekernel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void *EK_CALL alloc(int32_t size) { return malloc((size_t)size); }
static void EK_CALL release(void *block) { free(block); }
static void EK_CALL move(int32_t n, const void *from, void *to) { memmove(to, from, (size_t)n); }
static uint8_t EK_CALL upper(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 32) : c; }
static uint8_t EK_CALL lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? (uint8_t)(c + 32) : c; }
static uint8_t EK_CALL isUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
static uint8_t EK_CALL isWord(uint8_t c) { return isUpper(upper(c)) || (c >= '0' && c <= '9') || c == '_'; }
static uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

static int16_t EK_CALL toStdout(int16_t count, const uint8_t *bytes, int32_t userData) {
    (void)userData;
    return fwrite(bytes, 1, (size_t)count, stdout) == (size_t)count ? count : -1;
}

int main(void) {
    KernelInterface *ki = EK_INIT(1, isBlank, isWord, isUpper, lower, upper, move, release, alloc,
                                  EK_HOST_VERSION);
    EditView *view = calloc(1, EK_VIEW_SIZE(25)); /* the host's window: 25 rows of 80 columns */
    if (ki == NULL || view == NULL) return 1;
    view->height = 25;
    view->width = 80;
    if (ki->createInstance(0, view, ki) != 1) return 1;

    uint8_t list[64], *type = list, *save, *end;
    save = ek_cmd_begin(type, EK_CMD_TYPE_STRING); /* each record starts where the last ends */
    ek_put_ptr(type, 2, "Hello from the kernel.\rIt owns the text; the host owns the rest.");
    end = ek_cmd_begin(save, EK_CMD_SAVE_TEXT);
    ek_put_write_fn(save, 2, toStdout);
    ek_put_u8(save, 10, 0); /* CR LF after every line */
    ek_cmd_begin(end, EK_CMD_END);
    int16_t status = ki->runCommands(list, view);

    ki->releaseInstance(view->handle);
    free(view);
    release(ki); /* the kernel never releases its KernelInterface */
    return status == 0 ? 0 : 1;
}

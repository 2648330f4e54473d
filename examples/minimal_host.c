/*
** minimal_host.c -- the smallest complete host of the editor kernel, in plain C.
** Binds the kernel with EK_INIT, creates an instance, loads a file through a read callback, types a
** line, replaces a word everywhere with a batch search, and saves the text through a write callback.
**
**     minimal_host <input file> <output file>
*/
#include <ekernel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- the nine EK_INIT callbacks: memory, byte move, ASCII case and character classes ----------- */

static void *EK_CALL hostAlloc(int32_t size) { return malloc((size_t)size); }
static void EK_CALL hostFree(void *block) { free(block); }
static void EK_CALL hostMove(int32_t length, const void *source, void *destination) {
    memmove(destination, source, (size_t)length); /* the areas may overlap */
}
static uint8_t EK_CALL foldCase(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 'a' + 'A') : c; }
static uint8_t EK_CALL otherCase(uint8_t c) { return c >= 'A' && c <= 'Z' ? (uint8_t)(c - 'A' + 'a') : c; }
static uint8_t EK_CALL isFoldCase(uint8_t c) { return c >= 'A' && c <= 'Z'; }
static uint8_t EK_CALL isWordChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

/* ---- streams: a record carries only an int32 of user data, so it names a slot of this table ---- */

static FILE *streams[4];

static int16_t EK_CALL readFile(int16_t capacity, uint8_t *buffer, int32_t userData) {
    size_t n = fread(buffer, 1, (size_t)capacity, streams[userData]);
    return ferror(streams[userData]) ? -1 : (int16_t)n; /* 0 ends the text, negative is a failure */
}

static int16_t EK_CALL writeFile(int16_t count, const uint8_t *bytes, int32_t userData) {
    return fwrite(bytes, 1, (size_t)count, streams[userData]) == (size_t)count ? count : -1;
}

/* ---- running command lists ------------------------------------------------------------------- */

static KernelInterface *ki;
static EditView *view;

/* Runs a list and reports a status with any EK_STATUS_ bit set; returns the low status bits. */
static int run(uint8_t *list, const char *what) {
    int16_t status = ki->runCommands(list, view);
    if ((status & 0xff) != 0) fprintf(stderr, "%s: status 0x%04x\n", what, (unsigned)(uint16_t)status);
    return status & 0xff;
}

static int load(const char *path) {
    uint8_t list[32], *rec = list, *next;
    streams[0] = fopen(path, "rb");
    if (streams[0] == NULL) {
        perror(path);
        return 0;
    }
    next = ek_cmd_begin(rec, EK_CMD_LOAD_TEXT);
    ek_put_read_fn(rec, 2, readFile);
    ek_put_i32(rec, 6, 0); /* user data: stream slot 0 */
    ek_cmd_begin(next, EK_CMD_END);
    int failed = run(list, "load");
    fclose(streams[0]);
    if (failed || ek_cmd_result(rec) != 0) {
        fprintf(stderr, "load: result %d\n", ek_cmd_result(rec));
        return 0;
    }
    return 1;
}

/* One keystroke's worth: begin an undo step, type the string, end (which closes the step). */
static int typeString(const char *text) {
    uint8_t list[32], *next = list, *rec;
    next = ek_cmd_begin(next, EK_CMD_BEGIN_UNDO_STEP);
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_TYPE_STRING);
    ek_put_ptr(rec, 2, text);
    ek_cmd_begin(next, EK_CMD_END);
    if (run(list, "type") != 0 || ek_cmd_result(rec) != 0) return 0;
    return 1;
}

/* Replaces every whole-word, case-sensitive occurrence of word after the cursor; returns how many
** were replaced, or -1 when the search failed. */
static int replaceAll(const char *word, const char *replacement) {
    void *search = NULL; /* the search handle cell: the kernel stores its state here */
    uint8_t found = 0;
    uint8_t list[96], *next = list, *find, *replace;
    int count = 0;

    find = next;
    next = ek_cmd_begin(find, EK_CMD_FIND_FIRST);
    ek_put_i16(find, 2, EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD | EK_FIND_MATCH_CASE |
                            EK_FIND_WHOLE_WORD | EK_FIND_BATCH);
    ek_put_ptr(find, 4, word);
    ek_put_ptr(find, 8, &search);
    ek_put_ptr(find, 12, &found);
    ek_cmd_begin(next, EK_CMD_END);
    if (run(list, "find") != 0 || ek_cmd_result(find) != 0) {
        fprintf(stderr, "find: result %d\n", ek_cmd_result(find));
        count = -1;
    }

    /* Each round replaces the current match and finds the next one from the cursor. */
    while (count >= 0 && found) {
        next = list;
        replace = next;
        next = ek_cmd_begin(replace, EK_CMD_REPLACE);
        ek_put_ptr(replace, 2, &search);
        ek_put_ptr(replace, 6, replacement);
        find = next;
        next = ek_cmd_begin(find, EK_CMD_FIND_NEXT);
        ek_put_ptr(find, 2, &search);
        ek_put_ptr(find, 6, &found);
        ek_cmd_begin(next, EK_CMD_END);
        found = 0;
        if (run(list, "replace") != 0 || ek_cmd_result(replace) != 0 || ek_cmd_result(find) != 0) {
            fprintf(stderr, "replace: results %d, %d\n", ek_cmd_result(replace), ek_cmd_result(find));
            count = -1;
        } else {
            ++count;
        }
    }

    /* A search lives until it is ended, also after a failure. */
    find = list;
    next = ek_cmd_begin(find, EK_CMD_END_FIND);
    ek_put_ptr(find, 2, &search);
    ek_cmd_begin(next, EK_CMD_END);
    run(list, "end search");
    return count;
}

static int save(const char *path) {
    uint8_t list[32], *rec = list, *next;
    streams[1] = fopen(path, "wb");
    if (streams[1] == NULL) {
        perror(path);
        return 0;
    }
    next = ek_cmd_begin(rec, EK_CMD_SAVE_TEXT);
    ek_put_write_fn(rec, 2, writeFile);
    ek_put_i32(rec, 6, 1); /* user data: stream slot 1 */
    ek_put_u8(rec, 10, 1); /* keep each line's own line end */
    ek_cmd_begin(next, EK_CMD_END);
    int failed = run(list, "save");
    if (fclose(streams[1]) != 0) failed = 1;
    return !failed && ek_cmd_result(rec) == 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <input file> <output file>\n", argv[0]);
        return 2;
    }
    ki = EK_INIT(1 /* single-byte text */, isBlank, isWordChar, isFoldCase, otherCase, foldCase, hostMove,
                 hostFree, hostAlloc, EK_HOST_VERSION);
    if (ki == NULL) {
        fprintf(stderr, "EK_INIT refused the binding\n");
        return 1;
    }

    /* The host owns the view: 42 bytes (32-bit) plus one RowState per row, zeroed. */
    view = (EditView *)calloc(1, EK_VIEW_SIZE(25));
    if (view == NULL) return 1;
    view->height = 25;
    view->width = 80;
    if (ki->createInstance(0, view, ki) != 1) {
        fprintf(stderr, "no memory for an instance\n");
        return 1;
    }
    InstanceHandle text = view->handle;

    int ok = load(argv[1]);
    if (ok) printf("loaded %s: %ld lines\n", argv[1], (long)text->lineCount);
    ok = ok && typeString("Edited by an example host.\r"); /* CR breaks the line */
    if (ok) printf("typed a line: %ld lines, modified flags %d\n", (long)text->lineCount, text->modifiedFlags);
    if (ok) {
        int replaced = replaceAll("owns", "keeps");
        if (replaced < 0) {
            fprintf(stderr, "search and replace FAILED\n");
            ok = 0;
        } else {
            printf("replaced %d matches\n", replaced);
        }
    }
    ok = ok && save(argv[2]);
    if (ok) printf("saved %s\n", argv[2]);

    if (ki->releaseInstance(text) != 1) ok = 0;
    free(view);
    ki->hostFree(ki); /* the kernel never releases its KernelInterface: the host does */
    return ok ? 0 : 1;
}

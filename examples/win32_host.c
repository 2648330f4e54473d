/*
** win32_host.c -- a Windows console host that loads the kernel the way a delivered application does:
** ekernel.dll by LoadLibraryA and its one export, EK_INIT, by GetProcAddress. It then loads a file,
** types a line, replaces a word everywhere and saves the text, as minimal_host.c does.
**
**     win32_host <input file> <output file>
*/
#include <windows.h>

#include <ekernel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Every callback is EK_CALL: on 32-bit Windows that is stdcall, the callee removes the arguments. */
static void *EK_CALL hostAlloc(int32_t size) { return HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size); }
static void EK_CALL hostFree(void *block) { HeapFree(GetProcessHeap(), 0, block); }
static void EK_CALL hostMove(int32_t length, const void *source, void *destination) {
    MoveMemory(destination, source, (SIZE_T)length);
}
/* Case and classes from the Windows character tables of the ANSI code page. */
static uint8_t EK_CALL foldCase(uint8_t c) { return (uint8_t)(UINT_PTR)CharUpperA((LPSTR)(UINT_PTR)c); }
static uint8_t EK_CALL otherCase(uint8_t c) { return (uint8_t)(UINT_PTR)CharLowerA((LPSTR)(UINT_PTR)c); }
static uint8_t EK_CALL isFoldCase(uint8_t c) { return c != 0 && IsCharUpperA((CHAR)c) ? 1 : 0; }
static uint8_t EK_CALL isWordChar(uint8_t c) { return c == '_' || (c != 0 && IsCharAlphaNumericA((CHAR)c)); }
static uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

/* Streams are Win32 file handles; the record's int32 of user data names a slot of this table. */
static HANDLE files[2];

static int16_t EK_CALL readFile(int16_t capacity, uint8_t *buffer, int32_t userData) {
    DWORD n = 0;
    if (!ReadFile(files[userData], buffer, (DWORD)capacity, &n, NULL)) return -1;
    return (int16_t)n; /* 0 at the end of the file */
}

static int16_t EK_CALL writeFile(int16_t count, const uint8_t *bytes, int32_t userData) {
    DWORD n = 0;
    return WriteFile(files[userData], bytes, (DWORD)count, &n, NULL) && n == (DWORD)count ? count : -1;
}

static KernelInterface *ki;
static EditView *view;

static int run(uint8_t *list, const char *what) {
    int16_t status = ki->runCommands(list, view);
    if ((status & 0xff) != 0) fprintf(stderr, "%s: status 0x%04x\n", what, (unsigned)(uint16_t)status);
    return status & 0xff;
}

/* Load (opcode 4) or save (opcode 5) the whole text through file slot `slot`. */
static int transfer(uint8_t opcode, const char *path, int slot) {
    uint8_t list[32], *rec = list, *next;
    files[slot] = opcode == EK_CMD_LOAD_TEXT
                      ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL)
                      : CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (files[slot] == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 0;
    }
    next = ek_cmd_begin(rec, opcode);
    if (opcode == EK_CMD_LOAD_TEXT) {
        ek_put_read_fn(rec, 2, readFile);
    } else {
        ek_put_write_fn(rec, 2, writeFile);
        ek_put_u8(rec, 10, 1); /* keep each line's own line end */
    }
    ek_put_i32(rec, 6, slot);
    ek_cmd_begin(next, EK_CMD_END);
    int failed = run(list, opcode == EK_CMD_LOAD_TEXT ? "load" : "save");
    CloseHandle(files[slot]);
    return !failed && ek_cmd_result(rec) == 0;
}

static int typeString(const char *text) {
    uint8_t list[32], *next = list, *rec;
    next = ek_cmd_begin(next, EK_CMD_BEGIN_UNDO_STEP);
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_TYPE_STRING);
    ek_put_ptr(rec, 2, text);
    ek_cmd_begin(next, EK_CMD_END);
    return run(list, "type") == 0 && ek_cmd_result(rec) == 0;
}

/* Batch replace of every whole-word match after the cursor; -1 when the search failed. */
static int replaceAll(const char *word, const char *replacement) {
    void *search = NULL;
    uint8_t found = 0;
    uint8_t list[96], *next, *find, *replace;
    int count = 0;

    find = list;
    next = ek_cmd_begin(find, EK_CMD_FIND_FIRST);
    ek_put_i16(find, 2, EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD | EK_FIND_MATCH_CASE |
                            EK_FIND_WHOLE_WORD | EK_FIND_BATCH);
    ek_put_ptr(find, 4, word);
    ek_put_ptr(find, 8, &search);
    ek_put_ptr(find, 12, &found);
    ek_cmd_begin(next, EK_CMD_END);
    if (run(list, "find") != 0 || ek_cmd_result(find) != 0) count = -1;

    while (count >= 0 && found) {
        replace = list;
        next = ek_cmd_begin(replace, EK_CMD_REPLACE);
        ek_put_ptr(replace, 2, &search);
        ek_put_ptr(replace, 6, replacement);
        find = next;
        next = ek_cmd_begin(find, EK_CMD_FIND_NEXT);
        ek_put_ptr(find, 2, &search);
        ek_put_ptr(find, 6, &found);
        ek_cmd_begin(next, EK_CMD_END);
        found = 0;
        if (run(list, "replace") != 0 || ek_cmd_result(replace) != 0 || ek_cmd_result(find) != 0) count = -1;
        else ++count;
    }

    find = list;
    next = ek_cmd_begin(find, EK_CMD_END_FIND);
    ek_put_ptr(find, 2, &search);
    ek_cmd_begin(next, EK_CMD_END);
    run(list, "end search");
    return count;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <input file> <output file>\n", argv[0]);
        return 2;
    }
    HMODULE dll = LoadLibraryA("ekernel.dll");
    if (dll == NULL) {
        fprintf(stderr, "cannot load ekernel.dll (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    /* The export is undecorated; a FARPROC is converted through a plain function pointer type. */
    EkInitFn init = (EkInitFn)(void (*)(void))GetProcAddress(dll, "EK_INIT");
    if (init == NULL) {
        fprintf(stderr, "ekernel.dll has no EK_INIT\n");
        return 1;
    }
    ki = init(1, isBlank, isWordChar, isFoldCase, otherCase, foldCase, hostMove, hostFree, hostAlloc,
              EK_HOST_VERSION);
    if (ki == NULL) {
        fprintf(stderr, "EK_INIT refused the binding\n");
        return 1;
    }

    view = (EditView *)calloc(1, EK_VIEW_SIZE(25));
    if (view == NULL) return 1;
    view->height = 25;
    view->width = 80;
    if (ki->createInstance(0, view, ki) != 1) return 1;
    InstanceHandle text = view->handle;

    int ok = transfer(EK_CMD_LOAD_TEXT, argv[1], 0);
    if (ok) printf("loaded %s: %ld lines\n", argv[1], (long)text->lineCount);
    ok = ok && typeString("Edited by an example host.\r");
    if (ok) {
        int replaced = replaceAll("owns", "keeps");
        if (replaced < 0) {
            fprintf(stderr, "search and replace FAILED\n");
            ok = 0;
        } else {
            printf("replaced %d matches\n", replaced);
        }
    }
    ok = ok && transfer(EK_CMD_SAVE_TEXT, argv[2], 1);
    if (ok) printf("saved %s\n", argv[2]);

    if (ki->releaseInstance(text) != 1) ok = 0;
    free(view);
    ki->hostFree(ki);
    FreeLibrary(dll);
    return ok ? 0 : 1;
}

/*
** example_host.h -- what the examples of the host guide share: the nine EK_INIT callbacks for
** ASCII text, binding, a view of a chosen height, and a check that ends the example on failure.
** Every example program includes it once; the functions are static inline only so that an example
** that leaves one unused compiles without warnings.
*/
#ifndef EXAMPLE_HOST_H
#define EXAMPLE_HOST_H

#include <ekernel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The allocator counts what is out, so that an example can show that it released everything. */
static long blocksOut;

static inline void *EK_CALL hostAlloc(int32_t size) {
    void *block = malloc((size_t)size);
    if (block != NULL) ++blocksOut;
    return block; /* null tells the kernel that no memory is left */
}
static inline void EK_CALL hostFree(void *block) {
    if (block != NULL) --blocksOut;
    free(block);
}
/* Source and destination may overlap, in either direction: memmove, never memcpy. */
static inline void EK_CALL hostMove(int32_t length, const void *source, void *destination) {
    memmove(destination, source, (size_t)length);
}
/* Fold case is what caseless comparison compares: here upper case. */
static inline uint8_t EK_CALL foldCase(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 'a' + 'A') : c; }
static inline uint8_t EK_CALL otherCase(uint8_t c) { return c >= 'A' && c <= 'Z' ? (uint8_t)(c - 'A' + 'a') : c; }
static inline uint8_t EK_CALL isFoldCase(uint8_t c) { return c >= 'A' && c <= 'Z'; }
static inline uint8_t EK_CALL isWordChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static inline uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

static inline KernelInterface *bindKernel(void) {
    return EK_INIT(1, isBlank, isWordChar, isFoldCase, otherCase, foldCase, hostMove, hostFree, hostAlloc,
                   EK_HOST_VERSION);
}

/* A view of `height` rows: the record and one RowState per row, zeroed, showing the top of the text.
** EK_CREATE_INSTANCE resets the cursor and window of the view it is given; a view added to the ring
** later starts as the host sets it. */
static inline EditView *newView(int32_t height, int16_t width) {
    EditView *view = (EditView *)calloc(1, EK_VIEW_SIZE(height));
    if (view != NULL) {
        view->cursor.column = 1;
        view->cursor.line = 1;
        view->leftColumn = 1;
        view->topLine = 1;
        view->height = height;
        view->width = width;
        view->shownTopLine = 1;
    }
    return view;
}

/* The row states follow the record; the record declares one, so reach them through a pointer. */
static inline RowState *viewRows(EditView *view) { return (RowState *)((uint8_t *)view + EK_VIEW_SIZE(0)); }

static int failures;

#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                    \
        }                                                                                  \
    } while (0)

/* The example's exit status: 0 when every check held and every block went back. */
static inline int finish(KernelInterface *ki) {
    hostFree(ki); /* the kernel never releases its KernelInterface */
    CHECK(blocksOut == 0);
    return failures == 0 ? 0 : 1;
}

#endif /* EXAMPLE_HOST_H */

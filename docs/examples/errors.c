/*
** errors.c -- failures at the boundary: null and 0 results of entry points, status bits of command
** lists, a command that runs out of memory while the rest of its list goes on, and the memory
** accounting of an instance.
*/
#include "example_host.h"

/* An allocator that refuses every request while `refuse` is set, to show what the host sees. */
static int refuse;
static void *EK_CALL scarceAlloc(int32_t size) { return refuse ? NULL : hostAlloc(size); }

static KernelInterface *bindScarce(void) {
    return EK_INIT(1, isBlank, isWordChar, isFoldCase, otherCase, foldCase, hostMove, hostFree, scarceAlloc,
                   EK_HOST_VERSION);
}

typedef struct Usage {
    int32_t bytes;
    int16_t blocks;
} Usage;

static Usage usage(KernelInterface *ki, EditView *view) {
    Usage u = {-1, -1};
    uint8_t list[32];
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_MEMORY_STATS), EK_CMD_END);
    ek_put_ptr(list, 2, &u.bytes);
    ek_put_ptr(list, 6, &u.blocks);
    CHECK(ki->runCommands(list, view) == 0);
    return u;
}

int main(void) {
    /* Entry points report failure by their result: null from EK_INIT, 0 from creation. */
    refuse = 1;
    CHECK(bindScarce() == NULL);
    refuse = 0;
    KernelInterface *ki = bindScarce();
    EditView *view = newView(25, 80);
    if (ki == NULL || view == NULL) return 1;
    refuse = 1;
    CHECK(ki->createInstance(0, view, ki) == 0);
    refuse = 0;
    if (ki->createInstance(0, view, ki) != 1) return 1;
    InstanceHandle text = view->handle;

    /* Every block of an instance comes from hostAlloc; the statistics count the instance record
    ** too, so with the KernelInterface they are all the blocks this host has handed out. */
    Usage before = usage(ki, view);
    CHECK(before.blocks + 1 == blocksOut && before.bytes > 0);

    /* A command that runs out of memory ends with EK_STATUS_NO_MEMORY; what it did before stays,
    ** and the next command of the list still runs. The first typed character needs an undo page. */
    int32_t lines = -1;
    uint8_t list[32], *next = list, *rec;
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_TYPE);
    ek_put_u8(rec, 2, 'a');
    uint8_t *count = next;
    next = ek_cmd_begin(count, EK_CMD_GET_LINE_COUNT);
    ek_put_ptr(count, 2, &lines);
    ek_cmd_begin(next, EK_CMD_END);
    refuse = 1;
    int16_t status = ki->runCommands(list, view);
    refuse = 0;
    CHECK((status & EK_STATUS_NO_MEMORY) != 0);
    CHECK(lines == 0); /* it ran: an empty text without line end counts as 0 lines */

    /* With memory back, the instance is usable as before. */
    CHECK(ki->runCommands(list, view) == 0);
    Usage after = usage(ki, view);
    CHECK(after.blocks + 1 == blocksOut && after.bytes > before.bytes);

    /* A read-locked instance refuses text changes (status bit 2) and its own release (result 0). */
    TextReader reader;
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_BEGIN_READ), EK_CMD_END);
    ek_put_ptr(list, 2, &reader);
    CHECK(ki->runCommands(list, view) == 0);
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_TYPE), EK_CMD_END);
    ek_put_u8(list, 2, 'b');
    CHECK(ki->runCommands(list, view) == EK_STATUS_REFUSED);
    CHECK(ki->releaseInstance(text) == 0);
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_END_READ), EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0);

    CHECK(ki->releaseInstance(text) == 1);
    free(view);
    return finish(ki);
}

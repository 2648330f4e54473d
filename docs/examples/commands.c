/*
** commands.c -- building command lists in C: records written with ek_cmd_begin and ek_put_*, one
** undo step per keystroke, the status word, a conditional key and a nested list.
*/
#include "example_host.h"

static KernelInterface *ki;
static EditView *view;

/* The text of line `line` from visual column 1, as a host reads it back. */
static const char *lineText(int32_t line) {
    static uint8_t buffer[EK_MAX_LINE_LENGTH + 1];
    uint8_t list[32], *rec = list;
    TextPos from = {1, line};
    buffer[0] = 0;
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_GET_LINE_TEXT), EK_CMD_END);
    ek_put_pos(rec, 2, from);
    ek_put_i16(rec, 8, EK_MAX_LINE_LENGTH);
    ek_put_ptr(rec, 10, buffer);
    ki->runCommands(list, view);
    return (const char *)buffer;
}

/* A typed key: its own undo step, then the character, then the end that closes the step. */
static int16_t typeKey(uint8_t c) {
    uint8_t list[16], *next = list, *rec;
    next = ek_cmd_begin(next, EK_CMD_BEGIN_UNDO_STEP);
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_TYPE);
    ek_put_u8(rec, 2, c);
    next = ek_cmd_begin(next, EK_CMD_SHOW_CURSOR);
    ek_cmd_begin(next, EK_CMD_END);
    return ki->runCommands(list, view);
}

static int16_t runOne(uint8_t opcode) {
    uint8_t list[8];
    ek_cmd_begin(ek_cmd_begin(list, opcode), EK_CMD_END);
    return ki->runCommands(list, view);
}

/* The Home key: at the start of the line go to its indentation, elsewhere to its start. */
static int16_t homeKey(void) {
    uint8_t list[32], *next = list, *rec;
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_IF);
    ek_put_u8(rec, 2, EK_COND_AT_LINE_START);
    ek_put_i16(rec, 3, 1); /* the value the condition must have */
    ek_put_u8(rec, 5, 2);  /* then-part: two records, its end included */
    ek_put_u8(rec, 6, 1);  /* else-part: one record */
    next = ek_cmd_begin(next, EK_CMD_GO_TO_INDENT); /* then */
    next = ek_cmd_begin(next, EK_CMD_END_NESTED);
    next = ek_cmd_begin(next, EK_CMD_LINE_START); /* else */
    ek_cmd_begin(next, EK_CMD_END);
    return ki->runCommands(list, view);
}

int main(void) {
    ki = bindKernel();
    view = newView(25, 80);
    if (ki == NULL || view == NULL || ki->createInstance(0, view, ki) != 1) return 1;
    InstanceHandle text = view->handle;

    /* Records are packed; pointer fields take 8 bytes on 64-bit builds, so the fields after them
    ** move: ek_cmd_offset gives the place of a documented 32-bit offset in this build. */
    CHECK(ek_cmd_size(EK_CMD_TYPE) == 3);
    CHECK(ek_cmd_size(EK_CMD_FIND_NEXT) == (int)(2 + 2 * sizeof(void *)));
    CHECK(ek_cmd_offset(EK_CMD_FIND_NEXT, 6) == 2 + sizeof(void *));

    /* Three keystrokes, three undo steps: one undo takes back the last key only. */
    CHECK(typeKey(' ') == 0 && typeKey(' ') == 0 && typeKey('a') == 0 && typeKey('b') == 0);
    CHECK(strcmp(lineText(1), "  ab") == 0);
    CHECK(text->canUndo == 1 && text->canRedo == 0); /* refreshed after every list */
    CHECK(runOne(EK_CMD_UNDO) == 0);
    CHECK(strcmp(lineText(1), "  a") == 0 && text->canRedo == 1);
    CHECK(runOne(EK_CMD_REDO) == 0 && strcmp(lineText(1), "  ab") == 0);

    /* The conditional key: from the line start to the indentation (column 3), then back to 1. */
    CHECK(runOne(EK_CMD_LINE_START) == 0 && view->cursor.column == 1);
    CHECK(homeKey() == 0 && view->cursor.column == 3);
    CHECK(homeKey() == 0 && view->cursor.column == 1);

    /* A nested list: shared records that several key lists call. */
    uint8_t common[8], list[32], *next, *rec;
    ek_cmd_begin(ek_cmd_begin(common, EK_CMD_LINE_END), EK_CMD_END_NESTED);
    rec = list;
    next = ek_cmd_begin(rec, EK_CMD_CALL_LIST);
    ek_put_ptr(rec, 2, common);
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0 && view->cursor.column == 5);

    /* The status word: result bytes ORed into the high byte, EK_STATUS_ bits in the low one. */
    rec = list;
    next = ek_cmd_begin(rec, EK_CMD_GO_TO_BOOKMARK);
    ek_put_i16(rec, 2, 7); /* bookmark 7 is not set: result 1 */
    ek_cmd_begin(next, EK_CMD_END);
    int16_t status = ki->runCommands(list, view);
    CHECK(ek_cmd_result(rec) == 1 && (uint16_t)status == 0x0100);
    CHECK(runOne(200) == EK_STATUS_END_UNKNOWN); /* no such opcode: the run stops there */

    CHECK(ki->releaseInstance(text) == 1);
    free(view);
    return finish(ki);
}

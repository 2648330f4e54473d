/*
** watches.c -- positions that follow the text: a host array of message positions kept up to date by
** a watch, and line tags that map the lines of the file as loaded onto the edited text.
*/
#include "example_host.h"

/* The host's array: a count, then elements that each begin with a TextPos. Packed, like every
** record the kernel reads. */
#pragma pack(push, 1)
typedef struct Message {
    TextPos at;     /* visual-style here: columns from 1, lines from 1 */
    int32_t number; /* the host's own data; the kernel does not touch it */
} Message;
typedef struct MessageList {
    uint16_t count;
    Message items[2];
} MessageList;
#pragma pack(pop)

static int changes;
static void EK_CALL messagesMoved(void *positions, int32_t callbackData) {
    (void)positions;
    changes += callbackData; /* called once per edit that moved an element */
}

static KernelInterface *ki;
static EditView *view;

static const char *source = "one\ntwo\nthree\nfour\nfive\n";
static int16_t EK_CALL readSource(int16_t capacity, uint8_t *buffer, int32_t userData) {
    static size_t read;
    size_t n = strlen(source) - read;
    (void)userData;
    if (n > (size_t)capacity) n = (size_t)capacity;
    memcpy(buffer, source + read, n);
    read += n;
    return (int16_t)n;
}

static int32_t tagOf(int32_t line) {
    int32_t tag = -1;
    uint8_t list[32];
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_GET_LINE_TAG), EK_CMD_END);
    ek_put_i32(list, 2, line);
    ek_put_ptr(list, 6, &tag);
    CHECK(ki->runCommands(list, view) == 0);
    return tag;
}

int main(void) {
    ki = bindKernel();
    view = newView(25, 80);
    if (ki == NULL || view == NULL || ki->createInstance(0, view, ki) != 1) return 1;

    /* A whole-text load starts line tags: each line's tag is its number in the file. */
    uint8_t list[64], *next, *rec = list;
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_LOAD_TEXT), EK_CMD_END);
    ek_put_read_fn(rec, 2, readSource);
    CHECK(ki->runCommands(list, view) == 0);

    /* Two messages: line 3 column 1, line 5 column 3 (columns counted from 1). Registered after
    ** the load, since a load (or reset) drops every registration. */
    MessageList messages = {2, {{{1, 3}, 101}, {{3, 5}, 102}}};
    rec = list;
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_ADD_WATCH), EK_CMD_END);
    ek_put_i32(rec, 2, -1);  /* lostLine: the line a position gets when its text is deleted */
    ek_put_u8(rec, 6, 0);    /* columns counted from 1 */
    ek_put_u8(rec, 7, 0);    /* lines counted from 1 */
    ek_put_i16(rec, 8, (int16_t)sizeof(Message));
    ek_put_ptr(rec, 10, &messages);
    ek_put_watch_fn(rec, 14, messagesMoved);
    ek_put_i32(rec, 18, 1);
    CHECK(ki->runCommands(list, view) == 0);

    /* A line break typed before the text of line 1 moves both messages down one line, in one
    ** callback. */
    rec = list;
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_TYPE_STRING), EK_CMD_END);
    ek_put_ptr(rec, 2, "\r");
    CHECK(ki->runCommands(list, view) == 0);
    CHECK(messages.items[0].at.line == 4 && messages.items[1].at.line == 6 && changes == 1);
    CHECK(messages.items[1].at.column == 3 && messages.items[1].number == 102);

    /* Tags follow the text: the file's line 3 is line 4 now. A line broken before its text keeps
    ** its tag on the line that carries the text, so the new empty line 1 has tag 0. */
    CHECK(tagOf(4) == 3 && tagOf(1) == 0);
    rec = list;
    next = ek_cmd_begin(rec, EK_CMD_GO_TO_TAG);
    ek_put_i32(rec, 2, 3);
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0 && view->cursor.line == 4);

    /* Deleting from line 3 into line 5 takes the text of the first message with it. */
    TextPos from = {0, 3}, to = {0, 5}; /* byte positions for marks 4 and 5 */
    rec = list;
    next = ek_cmd_begin(rec, EK_CMD_SET_MARK);
    ek_put_i32(rec, 2, 4);
    ek_put_pos(rec, 6, from);
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_SET_MARK);
    ek_put_i32(rec, 2, 5);
    ek_put_pos(rec, 6, to);
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_DELETE_BLOCK);
    ek_put_u8(rec, 2, 1); /* the range from mark 4 to mark 5, not the block */
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0);
    CHECK(messages.items[0].at.line == -1 && messages.items[1].at.line == 4 && changes == 2);

    /* The array must stay valid while it is registered. */
    rec = list;
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_REMOVE_WATCH), EK_CMD_END);
    ek_put_ptr(rec, 2, &messages);
    CHECK(ki->runCommands(list, view) == 0);

    CHECK(ki->releaseInstance(view->handle) == 1);
    free(view);
    return finish(ki);
}

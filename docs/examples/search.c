/*
** search.c -- search and replace: a find-next loop in cursor mode, a replace the host confirms per
** match, a batch replace-all undone in one step, a pattern with a replacement template, a search
** in a host string and a pattern error.
*/
#include "example_host.h"

static KernelInterface *ki;
static EditView *view;
static InstanceHandle text;

static int16_t run(uint8_t *list) { return ki->runCommands(list, view); }

static const char *lineText(int32_t line) {
    static uint8_t buffer[EK_MAX_LINE_LENGTH + 1];
    uint8_t list[32];
    TextPos from = {1, line};
    buffer[0] = 0;
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_GET_LINE_TEXT), EK_CMD_END);
    ek_put_pos(list, 2, from);
    ek_put_i16(list, 8, EK_MAX_LINE_LENGTH);
    ek_put_ptr(list, 10, buffer);
    run(list);
    return (const char *)buffer;
}

static void runOne(uint8_t opcode) {
    uint8_t list[8];
    ek_cmd_begin(ek_cmd_begin(list, opcode), EK_CMD_END);
    CHECK(run(list) == 0);
}

/* A search lives from EK_CMD_FIND_FIRST to EK_CMD_END_FIND; the host keeps the handle cell. */
typedef struct Search {
    void *handle; /* written by the kernel */
    uint8_t found;
} Search;

/* Opens a search and finds the first match; returns the result byte (0, or an error code). */
static uint8_t findFirst(Search *s, int16_t options, const char *what) {
    uint8_t list[48], *rec = list;
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_FIND_FIRST), EK_CMD_END);
    ek_put_i16(rec, 2, options);
    ek_put_ptr(rec, 4, what);
    ek_put_ptr(rec, 8, &s->handle);
    ek_put_ptr(rec, 12, &s->found);
    CHECK((run(list) & 0xff) == 0);
    return ek_cmd_result(rec);
}

static void findNext(Search *s) {
    uint8_t list[32];
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_FIND_NEXT), EK_CMD_END);
    ek_put_ptr(list, 2, &s->handle);
    ek_put_ptr(list, 6, &s->found);
    CHECK(run(list) == 0);
}

/* Replaces the current match and finds the next one, in one list. */
static void replaceAndFindNext(Search *s, const char *replacement) {
    uint8_t list[48], *next, *rec = list;
    next = ek_cmd_begin(rec, EK_CMD_REPLACE);
    ek_put_ptr(rec, 2, &s->handle);
    ek_put_ptr(rec, 6, replacement);
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_FIND_NEXT);
    ek_put_ptr(rec, 2, &s->handle);
    ek_put_ptr(rec, 6, &s->found);
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(run(list) == 0); /* 0xff00 would mean a protected line refused the replacement */
}

static void endSearch(Search *s) {
    uint8_t list[16];
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_END_FIND), EK_CMD_END);
    ek_put_ptr(list, 2, &s->handle);
    CHECK(run(list) == 0 && s->handle == NULL);
}

int main(void) {
    ki = bindKernel();
    view = newView(25, 80);
    if (ki == NULL || view == NULL || ki->createInstance(0, view, ki) != 1) return 1;
    text = view->handle;
    uint8_t list[32];
    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_TYPE_STRING), EK_CMD_END);
    ek_put_ptr(list, 2, "foo bar Foo\rbaz foo\raa-bbb");
    CHECK(run(list) == 0);
    runOne(EK_CMD_TEXT_START);

    /* Cursor mode: each find starts at the cursor, which stands after the previous match. */
    const int16_t forward = EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD;
    Search s = {NULL, 0};
    int matches = 0;
    CHECK(findFirst(&s, forward, "foo") == 0);
    while (s.found) {
        ++matches;
        CHECK(text->matchValid == 1 && view->cursor.column == text->matchRange.end.column);
        findNext(&s);
    }
    endSearch(&s);
    CHECK(matches == 3); /* caseless: foo, Foo, foo */

    /* The host confirms each match: replace only those on line 2. */
    runOne(EK_CMD_TEXT_START);
    CHECK(findFirst(&s, forward | EK_FIND_MATCH_CASE, "foo") == 0);
    while (s.found) {
        if (text->matchRange.start.line == 2) replaceAndFindNext(&s, "qux");
        else findNext(&s);
    }
    endSearch(&s);
    CHECK(strcmp(lineText(1), "foo bar Foo") == 0 && strcmp(lineText(2), "baz qux") == 0);

    /* Replace-all: batch mode skips the highlight and defers the view bookkeeping to the end of the
    ** search; an undo group makes the whole replacement one undo step. */
    runOne(EK_CMD_TEXT_START);
    runOne(EK_CMD_UNDO_GROUP_BEGIN);
    CHECK(findFirst(&s, forward | EK_FIND_BATCH, "foo") == 0);
    int replaced = 0;
    while (s.found) {
        replaceAndFindNext(&s, "x");
        ++replaced;
    }
    endSearch(&s);
    runOne(EK_CMD_UNDO_GROUP_END);
    CHECK(replaced == 2 && strcmp(lineText(1), "x bar x") == 0);
    runOne(EK_CMD_UNDO);
    CHECK(strcmp(lineText(1), "foo bar Foo") == 0);

    /* Patterns: {} groups, \0 and \1 the first and second group in the replacement. */
    runOne(EK_CMD_TEXT_START);
    CHECK(findFirst(&s, forward | EK_FIND_PATTERN, "{a+}-{b+}") == 0 && s.found);
    replaceAndFindNext(&s, "\\1-\\0");
    endSearch(&s);
    CHECK(strcmp(lineText(3), "bbb-aa") == 0);

    /* A pattern error is the result byte; the handle is set all the same and must be ended. */
    CHECK(findFirst(&s, forward | EK_FIND_PATTERN, "{a") == EK_ERR_BRACE_MISMATCH);
    endSearch(&s);

    /* Searching a host string leaves the text, the cursor and the match alone. */
    int32_t offset = -1, length = -1;
    uint8_t *rec = list;
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_FIND_IN_STRING), EK_CMD_END);
    ek_put_i16(rec, 2, EK_FIND_FORWARD | EK_FIND_WHOLE_WORD);
    ek_put_ptr(rec, 4, "going in here");
    ek_put_ptr(rec, 8, "in");
    ek_put_ptr(rec, 12, &offset);
    ek_put_ptr(rec, 16, &length);
    CHECK(run(list) == 0 && offset == 6 && length == 2);

    CHECK(ki->releaseInstance(text) == 1);
    free(view);
    return finish(ki);
}

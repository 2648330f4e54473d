/*
** keywords.c -- colouring: keyword groups loaded from a host stream, a keyword set with a
** classifier and an end-state callback for comments that stay open across lines, and the class runs
** that EK_GET_DISPLAY_LINE reports.
*/
#include "example_host.h"

enum { CLASS_COMMENT = 1, CLASS_KEYWORD = 5, CLASS_TYPE = 6, STATE_IN_COMMENT = 1 };

/* Classes one line. startState is the state the previous line left (0 before line 1). */
static void EK_CALL classify(uint8_t *classes, int16_t length, const uint8_t *text, uint8_t startState,
                             KeywordSet *set) {
    int inComment = startState == STATE_IN_COMMENT;
    for (int i = 0; i < length;) {
        if (inComment) {
            int end = i + 1 < length && text[i] == '*' && text[i + 1] == '/';
            classes[i++] = CLASS_COMMENT;
            if (end) {
                classes[i++] = CLASS_COMMENT;
                inComment = 0;
            }
        } else if (i + 1 < length && text[i] == '/' && text[i + 1] == '*') {
            inComment = 1;
            classes[i++] = CLASS_COMMENT;
            classes[i++] = CLASS_COMMENT;
        } else if (isWordChar(text[i])) {
            int start = i;
            while (i < length && isWordChar(text[i])) ++i;
            /* The kernel looks the word up in the set's groups: a group's class, or
            ** EK_CLASS_NO_KEYWORD for a word in none. */
            uint8_t wordClass = set->lookupKeyword(set, text + start, (int16_t)(i - start));
            memset(classes + start, wordClass, (size_t)(i - start));
        } else {
            classes[i++] = EK_CLASS_PLAIN;
        }
    }
}

/* The state a line leaves for the next one: whether a comment is still open at its end. */
static uint8_t EK_CALL endState(int16_t length, const uint8_t *text, uint8_t startState) {
    uint8_t state = startState;
    for (int i = 0; i + 1 < length; ++i) {
        if (state != STATE_IN_COMMENT && text[i] == '/' && text[i + 1] == '*') {
            state = STATE_IN_COMMENT;
            ++i;
        } else if (state == STATE_IN_COMMENT && text[i] == '*' && text[i + 1] == '/') {
            state = 0;
            ++i;
        }
    }
    return state;
}

/* Called before the set is defined again; the groups stay the host's until it frees them. */
static int releases;
static void EK_CALL releaseSet(KeywordSet *set) {
    (void)set;
    ++releases;
}

/* The keyword lists: section headers, then one word per line. */
static const char lists[] = "KEYWORDS\nif\nelse\nwhile\n\nTYPES\nint\nchar\n";
static size_t listsRead;
static int16_t EK_CALL readLists(int16_t capacity, uint8_t *buffer, int32_t userData) {
    size_t n = sizeof lists - 1 - listsRead;
    (void)userData;
    if (n > (size_t)capacity) n = (size_t)capacity;
    memcpy(buffer, lists + listsRead, n);
    listsRead += n;
    return (int16_t)n;
}

/* One run as the test compares it. */
static int runIs(const DisplayRun *run, uint8_t runClass, int16_t lastColumn) {
    return run->highlight == EK_HL_NONE && run->runClass == runClass && run->lastColumn == lastColumn;
}

int main(void) {
    KernelInterface *ki = bindKernel();
    EditView *view = newView(25, 80);
    if (ki == NULL || view == NULL || ki->createInstance(0, view, ki) != 1) return 1;

    /* Groups from the lists: one group per section, with the class given for its header. */
    static const char *const sections[] = {"KEYWORDS", "TYPES"};
    static const uint8_t sectionClasses[] = {CLASS_KEYWORD, CLASS_TYPE};
    KeywordGroup *groups = NULL;
    int16_t groupCount = 0;
    ki->loadKeywordLists(&groups, &groupCount, 1 /* exact case */, sectionClasses, sections, 2, 0, readLists, ki);
    CHECK(groupCount == 2 && groups[0].slotCount == 3 && groups[1].slotCount == 2);

    /* Ids 1 to 3 are for the host's built-in sets; EK_NEW_KEYWORD_SET_ID hands out 4 and up. */
    uint8_t id = ki->newKeywordSetId(ki);
    KeywordSet *set = ki->defineKeywordSet(releaseSet, endState, classify, groups, (uint8_t)groupCount, id, ki);
    CHECK(set != NULL && ki->keywordSetDefined(id, ki) != 0); /* nonzero: defined */
    CHECK(set->lookupKeyword(set, (const uint8_t *)"while", 5) == CLASS_KEYWORD);
    CHECK(set->lookupKeyword(set, (const uint8_t *)"While", 5) == EK_CLASS_NO_KEYWORD);

    /* The instance selects the set; the kernel keeps every line's end state from then on. */
    uint8_t list[32], *next, *rec = list;
    next = ek_cmd_begin(rec, EK_CMD_TYPE_STRING);
    ek_put_ptr(rec, 2, "if (x) /* open\rstill */ int y");
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_SELECT_KEYWORD_SET);
    ek_put_u8(rec, 2, id);
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0 && view->handle->keywordSetId == id);

    uint8_t buffer[EK_MAX_LINE_LENGTH + 1];
    DisplayRun runs[16];
    DisplayLine line;
    memset(&line, 0, sizeof line);
    line.textBuffer = buffer;
    line.textBufferSize = (int16_t)sizeof buffer;
    line.runs = runs;
    line.runCapacity = 16;
    ki->prepareDisplay(0, &line, view);
    CHECK(line.keywordSetId == id);

    /* Runs cover columns 1 to 1024: the classes, then class 0 after the end of the line. */
    CHECK(ki->getDisplayLine(&line, 1, view) == 1 && line.runCount == 6);
    CHECK(runIs(&runs[0], CLASS_KEYWORD, 2) && runIs(&runs[1], EK_CLASS_PLAIN, 4));
    CHECK(runIs(&runs[2], EK_CLASS_NO_KEYWORD, 5) && runIs(&runs[3], EK_CLASS_PLAIN, 7));
    CHECK(runIs(&runs[4], CLASS_COMMENT, 14) && runIs(&runs[5], 0, 1024));
    /* Line 2 starts inside the comment that line 1 left open. */
    CHECK(ki->getDisplayLine(&line, 2, view) == 1 && line.runCount == 6);
    CHECK(runIs(&runs[0], CLASS_COMMENT, 8) && runIs(&runs[2], CLASS_TYPE, 12) && runIs(&runs[5], 0, 1024));

    /* Too few runs: the result is 0 and runCount 0; the host enlarges its array and asks again. */
    line.runCapacity = 3;
    CHECK(ki->getDisplayLine(&line, 1, view) == 0 && line.runCount == 0);

    CHECK(ki->releaseInstance(view->handle) == 1);
    free(view);

    /* The host owns the groups and, for ids from 4 up, the registry nodes the kernel never frees. */
    ki->freeKeywordLists(groupCount, groups, ki);
    for (KeywordSetNode *node = ki->keywordSetList, *after; node != NULL; node = after) {
        after = node->next;
        hostFree(node);
    }
    CHECK(releases == 0);
    return finish(ki);
}

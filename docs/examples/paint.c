/*
** paint.c -- instances, views and the paint loop: two views of one instance, repainted after each
** command list from their row states (shifts, then dirty columns) with EK_PREPARE_DISPLAY and
** EK_GET_DISPLAY_LINE; every incremental paint must equal a full repaint.
*/
#include "example_host.h"

#define ROWS 6
#define COLUMNS 24

/* The host's side of a view: the kernel's record, the characters on screen and where they came from. */
typedef struct Window {
    EditView *view;
    char cells[ROWS][COLUMNS + 1];
    int32_t paintedTop;  /* the topLine of the last paint */
    int16_t paintedLeft; /* its leftColumn */
} Window;

static KernelInterface *ki;

/* Paints row `row` of the window from visual column `fromColumn` (1 = the whole row). */
static void paintRow(Window *w, DisplayLine *line, int32_t row, int16_t fromColumn) {
    int16_t left = w->view->leftColumn;
    /* Lines beyond the text are not an error: the record then describes an empty line. */
    if (ki->getDisplayLine(line, w->view->topLine + row, w->view) != 1) return; /* buffers too small */
    for (int x = 0; x < COLUMNS; ++x) {
        int column = left + x; /* the visual column shown in screen column x */
        if (column < fromColumn) continue;
        w->cells[row][x] = column <= line->displayWidth ? (char)line->textBuffer[column - 1] : ' ';
    }
    w->cells[row][COLUMNS] = '\0';
}

/* Brings the window up to date; `all` repaints every row, as the first paint must. */
static void paint(Window *w, int all) {
    static uint8_t text[EK_MAX_LINE_LENGTH + 1];
    static DisplayRun runs[64];
    DisplayLine line;
    memset(&line, 0, sizeof line);
    line.textBuffer = text;
    line.textBufferSize = (int16_t)sizeof text;
    line.runs = runs;
    line.runCapacity = 64;
    ki->prepareDisplay(0, &line, w->view); /* once per paint: block and keyword set */

    EditView *v = w->view;
    RowState *rows = viewRows(v);
    if (v->leftColumn != w->paintedLeft) all = 1; /* scrolled sideways */
    char old[ROWS][COLUMNS + 1];
    int covered[ROWS] = {0};
    memcpy(old, w->cells, sizeof old);
    if (!all) {
        /* Shifts first: what row r showed (line paintedTop + r) now lies `shift` lines further
        ** down the text; move it to the row that shows that line now, as a host moves pixels. */
        for (int32_t r = 0; r < ROWS; ++r) {
            int32_t to = w->paintedTop + r + rows[r].shift - v->topLine;
            if (to >= 0 && to < ROWS) {
                memcpy(w->cells[to], old[r], sizeof old[r]);
                covered[to] = 1;
            }
        }
    }
    /* Then every row that received nothing, and every dirty row from its dirty column. */
    for (int32_t r = 0; r < ROWS; ++r) {
        int16_t dirty = rows[r].dirtyColumn;
        if (all || !covered[r]) paintRow(w, &line, r, 1);
        else if (dirty != 0) paintRow(w, &line, r, dirty);
        rows[r].shift = 0; /* the host resets the row states after painting */
        rows[r].dirtyColumn = 0;
    }
    v->shownTopLine = v->topLine; /* the line now on row 0 */
    w->paintedTop = v->topLine;
    w->paintedLeft = v->leftColumn;
}

/* An incremental paint must show what a full repaint shows. */
static void checkPaint(Window *w) {
    paint(w, 0);
    char incremental[ROWS][COLUMNS + 1];
    memcpy(incremental, w->cells, sizeof incremental);
    paint(w, 1);
    CHECK(memcmp(incremental, w->cells, sizeof incremental) == 0);
}

/* One command list: an optional string typed, then optional cursor commands. */
static void edit(EditView *view, const char *typed, const uint8_t *moves, int moveCount) {
    uint8_t list[64], *next = list, *rec;
    next = ek_cmd_begin(next, EK_CMD_BEGIN_UNDO_STEP);
    for (int i = 0; i < moveCount; ++i) next = ek_cmd_begin(next, moves[i]);
    if (typed != NULL) {
        rec = next;
        next = ek_cmd_begin(rec, EK_CMD_TYPE_STRING);
        ek_put_ptr(rec, 2, typed);
    }
    next = ek_cmd_begin(next, EK_CMD_SHOW_CURSOR); /* scroll the window after the cursor */
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0);
}

int main(void) {
    ki = bindKernel();
    if (ki == NULL) return 1;

    /* The first view is given to EK_CREATE_INSTANCE, which makes it a ring of one. */
    Window a = {NULL, {{0}}, 1, 1}, b = {NULL, {{0}}, 1, 1};
    a.view = newView(ROWS, COLUMNS);
    b.view = newView(ROWS, COLUMNS);
    if (a.view == NULL || b.view == NULL || ki->createInstance(0, a.view, ki) != 1) return 1;
    InstanceHandle text = a.view->handle;

    /* A second view of the same text: the host links it into the ring itself. */
    b.view->handle = text;
    b.view->prevView = a.view;
    b.view->nextView = a.view->nextView;
    a.view->nextView->prevView = b.view;
    a.view->nextView = b.view;

    edit(a.view, "one\rtwo\rthree\rfour\rfive\rsix\rseven\reight\rnine\rten", NULL, 0);
    CHECK(text->lineCount == 10);
    paint(&a, 1);
    paint(&b, 1);
    CHECK(strncmp(a.cells[0], "six", 3) == 0); /* view a followed its cursor to line 10, on row 4 */
    CHECK(strncmp(b.cells[0], "one", 3) == 0);  /* view b still shows the top */

    /* Typing in view b's window marks its row dirty in both views' bookkeeping. */
    static const uint8_t toTop[] = {EK_CMD_TEXT_START};
    edit(b.view, "1 ", toTop, 1);
    checkPaint(&a);
    checkPaint(&b);
    CHECK(strncmp(b.cells[0], "1 one", 5) == 0);

    /* A line break above view a's window shifts all its rows; inside view b's window some rows. */
    static const uint8_t down[] = {EK_CMD_LINE_DOWN, EK_CMD_LINE_END};
    edit(b.view, "\rtwo and a half", down, 2);
    CHECK(text->lineCount == 11);
    checkPaint(&a);
    checkPaint(&b);
    CHECK(strncmp(b.cells[2], "two and a half", 14) == 0 && strncmp(b.cells[3], "three", 5) == 0);

    /* Joining lines pulls the text below up into the last row. */
    static const uint8_t backspace[] = {EK_CMD_LINE_START, EK_CMD_BACKSPACE};
    edit(b.view, NULL, backspace, 2);
    checkPaint(&a);
    checkPaint(&b);
    CHECK(strncmp(b.cells[1], "twotwo and a half", 17) == 0);

    CHECK(ki->releaseInstance(text) == 1);
    free(a.view);
    free(b.view);
    return finish(ki);
}

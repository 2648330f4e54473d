// Repaint planning from the kernel's row account, and painting through it: an incremental paint
// must show exactly what a full repaint shows, while asking the kernel only for marked rows.
#include "row_planner.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "ek_view.h"
#include "kernel_fixture.h"
#include "keymap.h"
#include "languages.h"
#include "screen.h"

using ekedit::PaintedWindow;
using ekedit::RowPlan;

namespace {

constexpr int kRows = 5;
constexpr int kCols = 40;

// A view of kRows shown rows (and the kernel's extra last row) over lines from 10.
class ViewUnderTest {
public:
    ViewUnderTest() : buffer_(kRows + 1, kCols + 1) {
        view()->topLine = 10;
        view()->shownTopLine = 10;
        view()->leftColumn = 1;
    }
    EditView *view() { return buffer_.get(); }
    void setRow(int r, int16_t shift, int16_t dirtyColumn) {
        RowState s{shift, dirtyColumn};
        std::memcpy(reinterpret_cast<uint8_t *>(view()) + EK_VIEW_SIZE(0) + r * sizeof(RowState), &s, sizeof s);
    }
    // What the kernel's shiftViewRows does for delta lines at `line`, for a window at `top`.
    void shift(int32_t line, int16_t delta) {
        int32_t top = view()->shownTopLine;
        if (top >= line) {
            view()->shownTopLine += delta;
            view()->topLine += delta;
        }
        if (line < top + view()->height) {
            for (int r = (line > top ? line : top) - top; r < view()->height; ++r) {
                RowState s = ekedit::viewRow(view(), r);
                setRow(r, static_cast<int16_t>(s.shift + delta), s.dirtyColumn);
            }
            if (delta < 0) setRow(view()->height - 1, ekedit::viewRow(view(), view()->height - 1).shift, 1);
        }
    }
    void dirty(int32_t line, int16_t column) {
        int r = line - view()->shownTopLine;
        RowState s = ekedit::viewRow(view(), r);
        if (s.dirtyColumn == 0 || s.dirtyColumn > column) setRow(r, s.shift, column);
    }

private:
    ekhost::ViewBuffer buffer_;
};

PaintedWindow paintedAt(int32_t top, int16_t left = 1) { return PaintedWindow{true, top, left, kRows, kCols}; }

RowPlan keep(int source) { return RowPlan{RowPlan::keep, source, 1}; }
RowPlan patch(int source, int16_t column) { return RowPlan{RowPlan::patch, source, column}; }
const RowPlan repaint{};

}  // namespace

namespace ekedit {
// Found by the tests' printer through the argument's namespace.
void PrintTo(const RowPlan &p, std::ostream *os) {
    const char *kinds[] = {"repaint", "keep", "patch"};
    *os << kinds[p.kind] << "(" << p.source << (p.kind == RowPlan::patch ? ", from " + std::to_string(p.fromColumn) : "")
        << ")";
}
}  // namespace ekedit

TEST(RowPlanner, NothingChangedKeepsEveryRow) {
    ViewUnderTest v;
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), keep(1), keep(2), keep(3), keep(4)}));
}

TEST(RowPlanner, NothingUsablePaintedRepaintsEverything) {
    ViewUnderTest v;
    const std::vector<RowPlan> all(kRows, repaint);
    EXPECT_EQ(ekedit::planRows(PaintedWindow{}, v.view(), kRows, kCols), all);
    EXPECT_EQ(ekedit::planRows(paintedAt(10, 5), v.view(), kRows, kCols), all);  // scrolled sideways
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows - 1, kCols), std::vector<RowPlan>(kRows - 1, repaint));
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols + 1), all);
}

TEST(RowPlanner, ScrollingMovesRowsAndPaintsOnlyTheUncovered) {
    ViewUnderTest v;
    v.view()->topLine = 12;
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(2), keep(3), keep(4), repaint, repaint}));
    v.view()->topLine = 9;
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{repaint, keep(0), keep(1), keep(2), keep(3)}));
}

TEST(RowPlanner, SplitLineShiftsTheRowsBelow) {
    ViewUnderTest v;
    // Enter on line 12: both halves marked, the rows from line 13 down shifted by one.
    v.dirty(12, 1);
    v.dirty(13, 1);
    v.shift(13, 1);
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), keep(1), repaint, repaint, keep(3)}));
}

TEST(RowPlanner, JoinedLinesMoveTheRowsBelowUp) {
    ViewUnderTest v;
    // Line 13 joined onto line 12: line 12 marked, the rows from line 14 shifted up. The old row of
    // line 13 and that of line 12 now both claim line 12: it is painted (it is marked anyway).
    v.dirty(12, 1);
    v.dirty(13, 1);
    v.shift(14, -1);
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), keep(1), repaint, repaint, repaint}));
    ViewUnderTest w;
    w.dirty(11, 1);
    w.shift(12, -1);  // line 12 deleted: row 2's old content (line 12) claims line 11 with row 1
    EXPECT_EQ(ekedit::planRows(paintedAt(10), w.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), repaint, keep(3), keep(4), repaint}));
}

TEST(RowPlanner, MarkedColumnsPatchOrRepaint) {
    ViewUnderTest v;
    v.dirty(11, 7);
    v.dirty(13, 1);
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), patch(1, 7), keep(2), repaint, keep(4)}));
    // Scrolled to column 10: a mark before the first shown column repaints the row whole.
    ViewUnderTest w;
    w.view()->leftColumn = 10;
    w.dirty(11, 7);
    w.dirty(12, 15);
    EXPECT_EQ(ekedit::planRows(paintedAt(10, 10), w.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), repaint, patch(2, 15), keep(3), keep(4)}));
}

TEST(RowPlanner, LinesInsertedAboveTheWindowKeepItsContent) {
    ViewUnderTest v;
    v.shift(3, 2);  // the window follows its text down
    EXPECT_EQ(v.view()->topLine, 12);
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), keep(1), keep(2), keep(3), keep(4)}));
    // A row marked in the same list may refer to either numbering: both lines are painted.
    v.setRow(1, ekedit::viewRow(v.view(), 1).shift, 3);
    EXPECT_EQ(ekedit::planRows(paintedAt(10), v.view(), kRows, kCols),
              (std::vector<RowPlan>{keep(0), patch(1, 3), keep(2), keep(3), keep(4)}));
}

// ---- painting through a kernel --------------------------------------------------------------------

namespace {

struct Emitted {
    std::set<int> rows;
    std::vector<ekedit::CellRow> screen;
};

void record(int y, const ekedit::CellRow &cells, void *context) {
    auto *e = static_cast<Emitted *>(context);
    e->rows.insert(y);
    if (y >= static_cast<int>(e->screen.size())) e->screen.resize(static_cast<size_t>(y) + 1);
    e->screen[static_cast<size_t>(y)] = cells;
}

}  // namespace

class PaintView : public KernelTest {
protected:
    void TearDown() override {
        keywords.release();
        KernelTest::TearDown();
    }
    // Paints the focused view of d incrementally; returns the number of lines asked of the kernel.
    int paint(ekedit::Document &d) {
        emitted.rows.clear();
        EditView *v = d.focusedView();
        v->height = rows + 1;
        v->width = static_cast<int16_t>(cols + 1);
        return ekedit::paintView(ki, d.focusedSlot(), renderer, 0, rows, cols, record, &emitted);
    }
    // What a full repaint of the same state shows.
    std::vector<ekedit::CellRow> fullRepaint(ekedit::Document &d) {
        ekedit::ViewSlot &s = d.focusedSlot();
        std::vector<ekedit::CellRow> incremental = s.cells;
        d.invalidatePaint();
        Emitted fresh;
        ekedit::paintView(ki, s, renderer, 0, rows, cols, record, &fresh);
        EXPECT_EQ(s.cells, fresh.screen);
        return incremental;
    }
    int rows = 10;
    int cols = 30;
    ekedit::LineRenderer renderer;
    Emitted emitted;
    ekedit::KeywordRegistry keywords;
};

TEST_F(PaintView, OnlyMarkedRowsAreAskedOfTheKernel) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
    int16_t status;
    ekedit::Document &d = newDocument(text, &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    EXPECT_EQ(paint(d), rows);
    EXPECT_EQ(emitted.rows.size(), static_cast<size_t>(rows));
    EXPECT_EQ(paint(d), 0);  // nothing changed: nothing asked, nothing sent
    EXPECT_TRUE(emitted.rows.empty());

    ekhost::CommandList type;
    type.beginUndoStep().goToPosition(3, 3).type('x').end();
    EKEDIT_REQUIRE_KERNEL(d.run(type), "type");
    EXPECT_EQ(paint(d), 1);
    EXPECT_EQ(emitted.rows, (std::set<int>{2}));

    ekhost::CommandList enter;
    enter.beginUndoStep().type('\r').end();
    d.run(enter);
    EXPECT_EQ(paint(d), 2);  // the two halves; the rows below are moved, not asked for
    EXPECT_EQ(emitted.rows.count(2), 1u);
    EXPECT_EQ(emitted.rows.count(9), 1u);
    EXPECT_EQ(d.focusedSlot().cells[4][5].byte, '4');  // "line 4" moved down a row
}

// Random keys on a coloured C text: after every key the incrementally painted screen equals a
// full repaint of the same state.
TEST_F(PaintView, IncrementalPaintAgreesWithFullRepaint) {
    keywords.registerAll(ki, {EKEDIT_KEYWORD_DIR}, nullptr);
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += (i % 7 == 3 ? "/* note " : "int v") + std::to_string(i) + (i % 5 == 0 ? "\t= 1; // c\n" : " */ x;\n");
    int16_t status;
    ekedit::Document &d = newDocument(text, &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    ekhost::CommandList select;
    select.selectKeywordSet(keywords.idFor(ekedit::Language::c)).end();
    d.run(select);
    paint(d);

    const int keys[] = {'a',         '/',          '*',       '\r',       KEY_BACKSPACE, KEY_DC,      KEY_DOWN,
                        KEY_UP,      KEY_NPAGE,    KEY_PPAGE, KEY_RIGHT,  KEY_END,       KEY_HOME,    '\t',
                        ekedit::kKeyShiftDown,     KEY_SRIGHT, 0x1b,      ekedit::ctrlKey('z'),       ekedit::ctrlKey('y'),
                        ekedit::kKeyCtrlEnd,       ekedit::kKeyCtrlHome,  ekedit::ctrlKey('d'),       '"'};
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (int step = 0; step < 400; ++step) {
        const int key = keys[random() % (sizeof keys / sizeof keys[0])];
        SCOPED_TRACE(testing::Message() << "step " << step << " key " << key);
        ekedit::KeyContext context;
        context.blockMode = d.handle()->blockMode;
        ekhost::CommandList l;
        ASSERT_EQ(ekedit::mapKey(key, context, l), ekedit::Action::commands);
        d.run(l);
        paint(d);
        std::vector<ekedit::CellRow> incremental = fullRepaint(d);
        ASSERT_EQ(incremental, d.focusedSlot().cells);
    }
}

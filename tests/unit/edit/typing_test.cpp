// Typing and line editing through real command lists on an instance bound with the host library:
// limits, line breaks and indentation, delete and backspace, the undo kinds, and random sessions
// undone and redone to their ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "edit/typing.h"
#include "ek_commands.h"
#include "ek_host.h"
#include "ek_view.h"
#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/line_tags.h"
#include "text/marks.h"
#include "undo/undo_log.h"

namespace {

using ekhost::CommandList;

// Every change mask the observer saw (test code: a global is fine).
std::vector<int32_t> gMasks;
// Keeps just the mask of each notification, in the order they arrive. gMasks outlives a test,
// which is why SetUp empties it.
void EK_CALL observe(int32_t, int32_t mask, InstanceHandle) { gMasks.push_back(mask); }

// A line's bytes together with its line end. Comparing two of these catches a wrong line end that
// text() would let through.
struct Line {
    std::string text;
    int lineEnd;
    bool operator==(const Line &o) const { return text == o.text && lineEnd == o.lineEnd; }
};
// GoogleTest finds this by argument-dependent lookup when an assertion fails, so it has to stay in
// the same namespace as Line.
void PrintTo(const Line &l, std::ostream *os) { *os << '"' << l.text << "\" end " << l.lineEnd; }

class TypingTest : public ::testing::Test {
protected:
    // The heap is reset before anything is allocated, so the block count in TearDown covers this
    // test alone. Observer slot 0 is filled in directly, without a command, once the instance
    // exists.
    void SetUp() override {
        ekhost::resetHeap();
        gMasks.clear();
        ki = ekhost::bindKernel(EK_INIT);
        ASSERT_NE(ki, nullptr);
        ASSERT_EQ(ki->createInstance(0, view, ki), 1);
        inst = instanceOfView(view);
        Observer &o = inst->shared.observers[0];
        o.mask = 0x7f;
        o.callback = observe;
        o.userData = 0;
    }
    void TearDown() override {
        // The order matters: the instance goes first, then the kernel interface, and only then are
        // the blocks counted. Counting earlier would report memory that is still rightly held.
        EXPECT_EQ(ki->releaseInstance(handleOf(inst)), 1);
        ekhost::releaseKernel(ki);
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }

    // Lines laid into the store directly, as a load would leave them: the last has no line end.
    void setText(const std::vector<std::string> &lines) {
        // Several tests call setText more than once. It replaces the lines only: the cursor, the
        // options and gMasks carry over, so each case sets those it depends on.
        clearStore(&inst->text);
        for (const std::string &t : lines) {
            // The length is passed as 16 bits, so a test line must stay below 32768 bytes; the
            // longest here has 1024. The record is created at its full length and the copy below
            // fills it.
            LineRecord *r = bulkAppendRecord(&inst->text, static_cast<int16_t>(t.size()));
            ASSERT_NE(r, nullptr);
            std::memcpy(r->bytes(), t.data(), t.size());
            r->state = EK_STATE_UNKNOWN;
        }
        // Lines are numbered from 1, so the count is also the number of the last line.
        getLine(&inst->text, countLines(&inst->text))->setLineEnd(EK_EOL_NONE);
        // This comes last because the getLine call above may itself have used the cache while the
        // lines were being laid in.
        resetLookupCache(&inst->text);
    }
    std::vector<std::string> text() {
        std::vector<std::string> out;
        // Each string is built from an explicit length, so the record's bytes need no terminating
        // zero.
        for (int32_t i = 1; i <= countLines(&inst->text); ++i) {
            const LineRecord *r = getLine(&inst->text, i);
            out.emplace_back(reinterpret_cast<const char *>(r->bytes()), static_cast<size_t>(r->length));
        }
        return out;
    }
    // The same walk as text(), with the line ends kept, for tests in which a join, a break or an
    // append moves the missing line end to another line.
    std::vector<Line> lines() {
        std::vector<Line> out;
        for (int32_t i = 1; i <= countLines(&inst->text); ++i) {
            const LineRecord *r = getLine(&inst->text, i);
            out.push_back({std::string(reinterpret_cast<const char *>(r->bytes()), static_cast<size_t>(r->length)),
                           r->lineEnd()});
        }
        return out;
    }

    // Packed fields by value: the assertion macros bind references.
    int32_t options() const { return inst->shared.options; }
    int16_t modifiedFlags() const { return inst->shared.modifiedFlags; }

    void place(int16_t column, int32_t line) { view->cursor = makePos(line, column); }
    TextPos cursor() { return view->cursor; }
    // Changes one bit and leaves the others alone. The setting lasts until the test changes it
    // again.
    void setOption(int32_t bit, bool on) {
        const int32_t o = inst->shared.options;
        inst->shared.options = on ? (o | bit) : (o & ~bit);
    }

    // Runs the list (an end record is added); checks every structure afterwards.
    int16_t runRaw(CommandList &l) {
        // A list must be ended before run accepts it, but some tests end theirs themselves, so the
        // end record is added only when it is needed.
        if (!l.ended()) l.end();
        const int16_t status = l.run(ki, view);
        checkAll();
        return status;
    }
    // One command as its own undo step.
    template <class Build> int16_t step(Build build) {
        // The step mark comes first, so one later undo takes back everything build adds, even
        // several commands. It also occupies record 0, so a test that reads results by index
        // builds its own list instead.
        CommandList l;
        l.beginUndoStep();
        build(l);
        l.end();
        return runRaw(l);
    }
    void checkAll() {
        checkStore(&inst->text);
        checkMarks(&inst->text);
        checkStore(&inst->undoText);
        checkMarks(&inst->undoText);
        // A fatal assertion in a helper returns from the helper only. A caller that loops has to
        // ask HasFatalFailure itself.
        ASSERT_TRUE(undoLogIsConsistent(inst));
    }

    // Counts over the whole test, since setText does not clear the masks. A test with several
    // cases compares against a count taken before the step.
    int tooLongNotices() const {
        int n = 0;
        for (int32_t m : gMasks) n += (m & EK_NOTIFY_LINE_TOO_LONG) != 0;
        return n;
    }

    // The records of the log (one page), oldest first.
    std::vector<uint8_t *> records() {
        // The pointers lead into the log itself, so they are to be used before the next command
        // changes it.
        std::vector<uint8_t *> out;
        const UndoLog &log = inst->undoLog;
        if (log.firstPage == nullptr) return out;
        // The unary plus copies each packed field into a temporary, because the macro binds
        // references. ASSERT is not possible here, as the function returns a value.
        EXPECT_EQ(+log.firstPage, +log.endPage) << "the walk assumes one page";
        // Each record has one length byte before it and one more byte after it. With a length of
        // 20, the record starts at p + 1 and the next length byte is at p + 22.
        for (uint8_t *p = log.firstPos; p < log.endPos; p += *p + 2) out.push_back(p + 1);
        return out;
    }
    std::vector<uint8_t *> recordsOf(UndoKind kind) {
        std::vector<uint8_t *> out;
        // A record begins with its kind, and the kinds are told apart by function, such as
        // applyInsertUndo.
        for (uint8_t *r : records())
            if (loadField<UndoKind>(r) == kind) out.push_back(r);
        return out;
    }

    // Undoes until nothing is left. The guard turns a log that never runs out into a failed test
    // instead of an endless loop; the sessions here make 150 steps, far below it.
    bool undoAll() {
        for (int guard = 0; canUndo(inst); ++guard) {
            if (guard > 10000) return false;
            CommandList l;
            l.undo();
            runRaw(l);
        }
        return true;
    }
    // The counterpart of undoAll, meant to run right after it with no edit in between.
    bool redoAll() {
        for (int guard = 0; canRedo(inst); ++guard) {
            if (guard > 10000) return false;
            CommandList l;
            l.redo();
            runRaw(l);
        }
        return true;
    }

    // SetUp obtains the interface and the instance and TearDown gives both back, so tests only
    // borrow them. The view must outlive the instance that is created on it.
    KernelInterface *ki = nullptr;
    ekhost::ViewBuffer view{25, 80};
    EditInstance *inst = nullptr;
};

// The offset counts bytes from the start of the record. The value is copied out with loadField
// because a record may start at any address.
TextPos posAt(const uint8_t *record, size_t offset) { return loadField<TextPos>(record + offset); }
// InsertUndo fields after the cursor record: position, byte, count.
constexpr size_t kPosAt = sizeof(CursorUndo);
// The fields follow each other without padding. The count starts right after the single byte, so
// it may lie at an odd address and must be read with loadField.
constexpr size_t kByteAt = kPosAt + sizeof(TextPos);
constexpr size_t kCountAt = kByteAt + 1;

// ---- inserting and overwriting -------------------------------------------------------------------

TEST_F(TypingTest, TypingBeyondTheEndPadsWithSpacesInItsOwnRecord) {
    // The cursor column counts from 1 and the position in an undo record counts bytes from 0.
    // Column 10 is byte 9, so six spaces fill bytes 3 to 8 and the x lands on byte 9.
    setText({"abc"});
    place(10, 1);
    step([](CommandList &l) { l.type('x'); });
    EXPECT_EQ(text(), std::vector<std::string>{"abc      x"});
    EXPECT_EQ(cursor(), makePos(1, 11));
    const auto inserts = recordsOf(applyInsertUndo);
    ASSERT_EQ(inserts.size(), 2u);
    EXPECT_EQ(posAt(inserts[0], kPosAt), makePos(1, 3));
    EXPECT_EQ(loadField<uint8_t>(inserts[0] + kByteAt), ' ');
    EXPECT_EQ(loadField<int16_t>(inserts[0] + kCountAt), 6);
    EXPECT_EQ(posAt(inserts[1], kPosAt), makePos(1, 9));
    EXPECT_EQ(loadField<uint8_t>(inserts[1] + kByteAt), 'x');
    EXPECT_EQ(loadField<int16_t>(inserts[1] + kCountAt), 1);

    // Padding and typed byte belong to one step, so one undo removes both. The cursor returns to
    // column 10, beyond the end of the restored line, and not to the end of "abc".
    step([](CommandList &l) { l.undo(); });
    EXPECT_EQ(text(), std::vector<std::string>{"abc"});
    EXPECT_EQ(cursor(), makePos(1, 10));
    step([](CommandList &l) { l.redo(); });
    EXPECT_EQ(text(), std::vector<std::string>{"abc      x"});
    EXPECT_EQ(cursor(), makePos(1, 11));
}

// The tab after the a covers columns 2 to 8 and the cursor stands inside it at column 5. Three
// spaces fill columns 2 to 4 and the x takes column 5. When inserting, b stays at column 9; when
// overwriting, the tab is gone and b moves to column 6.
TEST_F(TypingTest, TypingInsideATabPutsSpacesBeforeIt) {
    struct Case {
        const char *name;
        uint8_t c;
        bool insert;
        const char *result;
        int16_t cursorAfter;
    } cases[] = {
        {"insert", 'x', true, "a   x\tb", 6},     // the tab narrows to columns 6..8
        {"overwrite", 'x', false, "a   xb", 6},   // the tab itself is replaced after the padding
        {"tab on a tab", '\t', true, "a\t\tb", 9}, // pads nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setText({"a\tb"});
        setOption(EK_OPT_INSERT, c.insert);
        place(5, 1);
        step([&](CommandList &l) { l.type(c.c); });
        EXPECT_EQ(text(), std::vector<std::string>{c.result});
        EXPECT_EQ(+cursor().column, c.cursorAfter);
    }
}

// Column 4 is just past the last byte of "abc", so there is nothing to replace and the x is
// appended as an insertion. Column 6 first pads columns 4 and 5 with spaces.
TEST_F(TypingTest, OverwriteReplacesBeforeTheEndAndAppendsAtIt) {
    struct Case {
        int16_t column;
        const char *result;
        int16_t cursorAfter;
        size_t overwrites;
    } cases[] = {{2, "axc", 3, 1}, {4, "abcx", 5, 0}, {6, "abc  x", 7, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        setText({"abc"});
        setOption(EK_OPT_INSERT, false);
        place(c.column, 1);
        step([](CommandList &l) { l.type('x'); });
        EXPECT_EQ(text(), std::vector<std::string>{c.result});
        EXPECT_EQ(+cursor().column, c.cursorAfter);
        // This counts over the whole log, so the zeros of the later cases also need the overwrite
        // undone in the first case to be gone by then.
        EXPECT_EQ(recordsOf(applyOverwriteUndo).size(), c.overwrites);
        step([](CommandList &l) { l.undo(); });
        EXPECT_EQ(text(), std::vector<std::string>{"abc"});
        EXPECT_EQ(+cursor().column, +c.column);
    }
}

// No line ever passes 1024 bytes or 1024 columns, whatever way the edit would get there; a refused
// edit changes nothing, logs nothing and notifies once.
TEST_F(TypingTest, EditsThatWouldPassTheLongestLineAreRefusedWhole) {
    const std::string full(1024, 'a');
    // 135 bytes and 1024 columns; one byte before the first tab widens it from 1 to 8 columns.
    const std::string wide = "bbbbbbb\t" + std::string(127, '\t');
    // The cases reach the limit by different routes: by bytes, by padding and by columns. For the
    // wide line, the x makes eight bytes before the first tab, which then covers columns 9 to 16.
    // With 127 more tabs the line would take 1032 columns in only 136 bytes.
    struct Case {
        const char *name;
        std::string line;
        bool insert;
        int16_t column;
        uint8_t c;
    } cases[] = {
        {"one more byte", full, true, 1, 'x'},
        {"at the end of a full line", full, true, 1025, 'x'},
        {"overwrite at the end of a full line", full, false, 1025, 'x'},
        {"column 1025 of a short line", "abc", true, 1025, 'x'},
        {"overwrite at column 1025 of a short line", "abc", false, 1025, 'x'},
        {"a byte that pushes a tab past the limit", wide, true, 1, 'x'},
        {"a tab replacing a byte", std::string(1020, 'c') + "\tdd", false, 1, '\t'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setText({c.line, "next"});
        setOption(EK_OPT_INSERT, c.insert);
        place(c.column, 1);
        // Cleared by hand, so a flag found after the step can come only from this step.
        inst->shared.modifiedFlags = 0;
        const int before = tooLongNotices();
        const size_t logged = records().size();
        step([&](CommandList &l) { l.type(c.c); });
        EXPECT_EQ(text(), (std::vector<std::string>{c.line, "next"}));
        EXPECT_EQ(tooLongNotices(), before + 1);
        // The step mark that step() puts in front must leave no record either when the edit after
        // it is refused.
        EXPECT_EQ(records().size(), logged);
        EXPECT_EQ(modifiedFlags(), 0);
    }
    // The longest allowed results are made.
    setText({"abc"});
    setOption(EK_OPT_INSERT, true);
    // Three bytes, 1020 spaces and the x make exactly 1024. The cursor may then stand at column
    // 1025, one past the last column that can hold text.
    place(1024, 1);
    step([](CommandList &l) { l.type('x'); });
    EXPECT_EQ(text()[0].size(), 1024u);
    EXPECT_EQ(+cursor().column, 1025);
}

TEST_F(TypingTest, AProtectedLineAnswers255AndStaysAsItWas) {
    setText({"abc", "def"});
    // The attribute holds another bit besides the protection, so comparing the whole value with
    // kProtectBit would miss this line.
    getLine(&inst->text, 1)->setAttribute(kProtectBit | 1);
    place(2, 1);
    // Built without step(), so results 0 to 4 belong to the five edits. A refusal does not stop
    // the run: every later command still executes and gets its own 255.
    CommandList l;
    l.type('x').deleteChar().backspace().typeString("yz").smartTab().end();
    runRaw(l);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(l.result(i), 255) << "record " << i;
    EXPECT_EQ(text(), (std::vector<std::string>{"abc", "def"}));
    EXPECT_FALSE(canUndo(inst));
    // Other lines, and lines beyond the text, are not protected.
    place(1, 2);
    CommandList other;
    other.type('x').end();
    runRaw(other);
    EXPECT_EQ(other.result(0), 0);
    EXPECT_EQ(text()[1], "xdef");
}

// ---- line breaks and indentation -----------------------------------------------------------------

TEST_F(TypingTest, EnterTrimsTheLineItLeavesUnlessBlanksAreKept) {
    // Column 5 is the d, so the break leaves "abc " behind, and its blank is what the option
    // decides about. Auto-indentation changes nothing here, because the line starts at column 1.
    for (bool autoIndent : {false, true}) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(autoIndent ? "auto-indent" : "plain") + (keep ? ", keep" : ""));
            setText({"abc def"});
            setOption(EK_OPT_AUTO_INDENT, autoIndent);
            setOption(EK_OPT_KEEP_TRAILING_BLANKS, keep);
            place(5, 1);
            step([](CommandList &l) { l.type('\r'); });
            EXPECT_EQ(text(), (std::vector<std::string>{keep ? "abc " : "abc", "def"}));
            EXPECT_EQ(cursor(), makePos(2, 1));
            // One undo has to bring back the trimmed blank as well as the join, or "abcdef" would
            // result.
            step([](CommandList &l) { l.undo(); });
            EXPECT_EQ(text(), std::vector<std::string>{"abc def"});
            EXPECT_EQ(cursor(), makePos(1, 5));
        }
    }
}

// The new line starts under the first non-blank above, at column 5 or 17. With the free cursor at
// the end of a line only the cursor moves there and the line stays empty; when text follows the
// cursor, real blanks are needed to carry it. Sixteen columns of indentation become two tabs or
// sixteen spaces, while four columns do not reach the first stop and stay spaces.
TEST_F(TypingTest, EnterIndentsTheNewLineLikeTheLineAbove) {
    struct Case {
        const char *name;
        const char *line;
        int16_t column;
        bool freeCursor;
        bool tabIndent;
        const char *newLine;
        int16_t cursorAfter;
    } cases[] = {
        {"end of line", "    x", 6, false, false, "    ", 5},
        {"end of line, free cursor", "    x", 6, true, false, "", 5},
        {"end of line, tab indentation before the first stop", "    x", 6, false, true, "    ", 5},
        {"tab indentation", "\t\tx", 18, false, true, "\t\t", 17},
        {"tab indentation off", "\t\tx", 18, false, false, "                ", 17},
        {"inside the text", "    ab", 6, true, false, "    b", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setText({c.line});
        setOption(EK_OPT_FREE_CURSOR, c.freeCursor);
        setOption(EK_OPT_TAB_INDENT, c.tabIndent);
        place(c.column, 1);
        step([](CommandList &l) { l.type('\r'); });
        // Fatal, because the next line would index past the vector if no break was made.
        ASSERT_EQ(text().size(), 2u);
        EXPECT_EQ(text()[1], c.newLine);
        EXPECT_EQ(cursor(), makePos(2, c.cursorAfter));
    }
}

// Column 3 lies within the four leading blanks. The text line moves down whole, with its
// indentation, and the cursor keeps its column on it.
TEST_F(TypingTest, EnterInsideTheIndentationOpensALineAbove) {
    setText({"    x"});
    startTags(&inst->text);
    place(3, 1);
    step([](CommandList &l) { l.type('\r'); });
    EXPECT_EQ(text(), (std::vector<std::string>{"", "    x"}));
    EXPECT_EQ(cursor(), makePos(2, 3));
    // The line broken before its text keeps its identity on the line that carries the text.
    EXPECT_EQ(tagOf(&inst->text, 1), 0);
    EXPECT_EQ(tagOf(&inst->text, 2), 1);
    step([](CommandList &l) { l.undo(); });
    EXPECT_EQ(text(), std::vector<std::string>{"    x"});
    EXPECT_EQ(tagOf(&inst->text, 1), 1);
}

TEST_F(TypingTest, EnterInOverwriteModeMovesDownButBreaksTheLastLine) {
    setText({"abc", "def"});
    setOption(EK_OPT_INSERT, false);
    place(2, 1);
    step([](CommandList &l) { l.type('\r'); });
    EXPECT_EQ(text(), (std::vector<std::string>{"abc", "def"}));
    EXPECT_EQ(cursor(), makePos(2, 1));
    place(2, 2);
    step([](CommandList &l) { l.type('\r'); });
    EXPECT_EQ(lines(), (std::vector<Line>{{"abc", EK_EOL_DEFAULT}, {"def", EK_EOL_DEFAULT}, {"", EK_EOL_NONE}}));
    EXPECT_EQ(cursor(), makePos(3, 1));
}

TEST_F(TypingTest, LeavingALineNormalisesTabIndentation) {
    setText({"          x", "y"});  // 10 spaces: one tab and two spaces with the default stops
    place(1, 1);
    // The typed blank makes eleven columns of indentation: one tab for the first eight and three
    // spaces. The conversion happens as lineDown leaves the line, not while typing.
    step([](CommandList &l) { l.type(' ').lineDown(); });
    EXPECT_EQ(text()[0], "\t   x");
    // Without tab indentation the blanks stay as typed.
    setText({"          x", "y"});
    setOption(EK_OPT_TAB_INDENT, false);
    place(1, 1);
    step([](CommandList &l) { l.type(' ').lineDown(); });
    EXPECT_EQ(text()[0], "           x");
}

TEST_F(TypingTest, LeavingALineTrimsOnlyAModifiedTextAndAnUnprotectedLine) {
    setText({"abc  ", "def  "});
    place(1, 1);
    step([](CommandList &l) { l.lineDown(); });
    EXPECT_EQ(text()[0], "abc  ");  // the text is not modified yet
    getLine(&inst->text, 2)->setAttribute(kProtectBit);
    step([](CommandList &l) { l.lineUp().type('x').lineDown().lineUp(); });
    EXPECT_EQ(text(), (std::vector<std::string>{"xabc", "def  "}));
}

// Text typed at the end of a persistent selection stays outside it, also across a line break.
TEST_F(TypingTest, TypingAtTheEndOfAPersistentSelectionLeavesItsEnd) {
    for (uint8_t c : {uint8_t('x'), uint8_t('\r')}) {
        SCOPED_TRACE(int(c));
        setText({"abc"});
        step([](CommandList &l) { l.setMark(2, makePos(1, 0)).setMark(3, makePos(1, 3)); });
        setOption(EK_OPT_BLOCK_HIDDEN, false);
        place(4, 1);
        step([&](CommandList &l) { l.type(c); });
        EXPECT_EQ(getMark(&inst->text, EK_MARK_BLOCK_END), makePos(1, 3));
        EXPECT_EQ(getMark(&inst->text, EK_MARK_BLOCK_START), makePos(1, 0));
    }
}

// ---- delete and backspace ------------------------------------------------------------------------

TEST_F(TypingTest, BackspaceJoinsAtColumnOneAndUnindentsInTheIndentation) {
    setText({"ab", "cd"});
    place(1, 2);
    step([](CommandList &l) { l.backspace(); });
    EXPECT_EQ(text(), std::vector<std::string>{"abcd"});
    EXPECT_EQ(cursor(), makePos(1, 3));

    // The empty line above offers no indentation and is passed over, so the first backspace goes
    // from column 9 to column 5, under the y. From there no line above starts further left and the
    // second one goes to column 1.
    setText({"    y", "", "        x"});
    setOption(EK_OPT_TAB_INDENT, false);
    place(9, 3);
    step([](CommandList &l) { l.backspace(); });
    EXPECT_EQ(text()[2], "    x");
    EXPECT_EQ(cursor(), makePos(3, 5));
    step([](CommandList &l) { l.backspace(); });  // no line above is indented less than 5 but "    y"
    EXPECT_EQ(text()[2], "x");
    EXPECT_EQ(cursor(), makePos(3, 1));

    // Without the option backspace deletes the blank before the cursor.
    setText({"    y", "        x"});
    setOption(EK_OPT_BACKSPACE_UNINDENT, false);
    place(9, 2);
    step([](CommandList &l) { l.backspace(); });
    EXPECT_EQ(text()[1], "       x");
    EXPECT_EQ(cursor(), makePos(2, 8));
    // Beyond the end it only moves the cursor.
    place(20, 2);
    step([](CommandList &l) { l.backspace(); });
    EXPECT_EQ(text()[1], "       x");
    EXPECT_EQ(cursor(), makePos(2, 19));
}

TEST_F(TypingTest, DeleteJoinsLinesOnlyWhenTheResultFits) {
    setText({"ab", "cd"});
    place(3, 2);
    step([](CommandList &l) { l.deleteChar(); });  // the end of the last line
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_FALSE(canUndo(inst));

    // 600 and 425 bytes would make 1025, one too many, so the join is refused. With 424 bytes,
    // further down, the result is exactly 1024 and is made.
    const std::string a(600, 'a');
    const std::string b(425, 'b');
    setText({a, b});
    place(601, 1);
    step([](CommandList &l) { l.deleteChar(); });
    EXPECT_EQ(text(), (std::vector<std::string>{a, b}));
    // The count covers the whole test, so it also shows that the delete at the end of the text
    // gave no notice.
    EXPECT_EQ(tooLongNotices(), 1);
    EXPECT_FALSE(canUndo(inst));  // nothing marked modified, no join logged
    EXPECT_EQ(modifiedFlags(), 0);

    setText({a, std::string(424, 'b')});
    place(601, 1);
    step([](CommandList &l) { l.deleteChar(); });
    EXPECT_EQ(text(), std::vector<std::string>{a + std::string(424, 'b')});
    EXPECT_EQ(recordsOf(applyLineBreakUndo).size(), 1u);
}

TEST_F(TypingTest, DeleteBeyondTheEndPadsAndJoins) {
    setText({"ab", "cd"});
    place(5, 1);
    step([](CommandList &l) { l.deleteChar(); });
    EXPECT_EQ(text(), std::vector<std::string>{"ab  cd"});
    step([](CommandList &l) { l.undo(); });
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(cursor(), makePos(1, 5));
}

// The line that ends the text keeps having no line end, and undo gives both lines their own.
TEST_F(TypingTest, JoiningTheLastLineKeepsTheLineEndsRight) {
    setText({"ab", "cd"});
    // A line end other than the default, so undo must have kept the original one; putting back a
    // default would fail the comparison.
    getLine(&inst->text, 1)->setLineEnd(EK_EOL_LF);
    place(3, 1);
    step([](CommandList &l) { l.deleteChar(); });
    EXPECT_EQ(lines(), (std::vector<Line>{{"abcd", EK_EOL_NONE}}));
    step([](CommandList &l) { l.undo(); });
    EXPECT_EQ(lines(), (std::vector<Line>{{"ab", EK_EOL_LF}, {"cd", EK_EOL_NONE}}));
    step([](CommandList &l) { l.redo(); });
    EXPECT_EQ(lines(), (std::vector<Line>{{"abcd", EK_EOL_NONE}}));
}

// ---- below the text --------------------------------------------------------------------------------

TEST_F(TypingTest, TypingBelowTheTextAppendsLinesUndoneInOneStep) {
    setText({"a"});
    setOption(EK_OPT_SCROLL_PAST_END, true);
    place(1, 4);
    step([](CommandList &l) { l.type('x'); });
    EXPECT_EQ(lines(), (std::vector<Line>{{"a", EK_EOL_DEFAULT},
                                          {"", EK_EOL_DEFAULT},
                                          {"", EK_EOL_DEFAULT},
                                          {"x", EK_EOL_NONE}}));
    const auto appended = recordsOf(applyAppendLinesUndo);
    ASSERT_EQ(appended.size(), 1u);
    // The count of appended lines follows the plain record header. The lines are logged together
    // as one record, apart from the typed byte.
    EXPECT_EQ(loadField<int32_t>(appended[0] + sizeof(UndoRecord)), 3);
    EXPECT_EQ(recordsOf(applyInsertUndo).size(), 1u);

    step([](CommandList &l) { l.undo(); });
    EXPECT_EQ(lines(), (std::vector<Line>{{"a", EK_EOL_NONE}}));
    EXPECT_EQ(cursor(), makePos(4, 1));
    EXPECT_FALSE(canUndo(inst));
    step([](CommandList &l) { l.redo(); });
    EXPECT_EQ(text(), (std::vector<std::string>{"a", "", "", "x"}));

    // Without the option nothing is typed below the text.
    setText({"a"});
    setOption(EK_OPT_SCROLL_PAST_END, false);
    place(1, 4);
    step([](CommandList &l) { l.goToPosition(1, 4).type('x'); });
    EXPECT_EQ(text(), std::vector<std::string>{"a"});
}

// ---- strings and tabs ------------------------------------------------------------------------------

TEST_F(TypingTest, TypeStringForcesInsertAndRealTabsOnlyWhileItRuns) {
    setText({"abc"});
    // Insert and real tabs are off beforehand. If typeString did not force them, the string would
    // overwrite "abc" and the tab would not stay a tab byte. The options must read exactly the
    // same afterwards.
    const int32_t before = (inst->shared.options & ~(EK_OPT_INSERT | EK_OPT_REAL_TABS)) | EK_OPT_TAB_INDENT;
    inst->shared.options = before;
    place(1, 1);
    step([](CommandList &l) { l.typeString("x\ty "); });
    EXPECT_EQ(text(), std::vector<std::string>{"x\ty abc"});
    EXPECT_EQ(options(), before);
}

TEST_F(TypingTest, TabKeyWithoutRealTabsTypesSpacesToTheNextStop) {
    setText({"ab"});
    // With real tabs off, the key fills columns 3 to 8 with six spaces and the cursor lands on the
    // stop at column 9.
    setOption(EK_OPT_REAL_TABS, false);
    place(3, 1);
    step([](CommandList &l) { l.type('\t'); });
    EXPECT_EQ(text(), std::vector<std::string>{"ab      "});
    EXPECT_EQ(+cursor().column, 9);
}

TEST_F(TypingTest, SmartTabLinesUpWithTheNextWordAbove) {
    // The words above start at columns 5 and 9, and each press moves the cursor to the next of
    // them, filling the way with spaces.
    setText({"    abc def", ""});
    place(1, 2);
    step([](CommandList &l) { l.smartTab(); });
    EXPECT_EQ(text()[1], "    ");
    EXPECT_EQ(cursor(), makePos(2, 5));
    step([](CommandList &l) { l.smartTab(); });
    EXPECT_EQ(text()[1], "        ");
    EXPECT_EQ(cursor(), makePos(2, 9));
}

TEST_F(TypingTest, RedrawMarksRows) {
    setText({"a", "b", "c"});
    view.clearRows();
    step([](CommandList &l) { l.redrawLine(2).redrawLine(9); });
    EXPECT_EQ(+view.row(0).dirtyColumn, 0);
    EXPECT_EQ(+view.row(1).dirtyColumn, 1);
    EXPECT_EQ(+view.row(8).dirtyColumn, 0);
    step([](CommandList &l) { l.redraw(); });
    for (int r = 0; r < view.height(); ++r) EXPECT_EQ(+view.row(r).dirtyColumn, 1) << "row " << r;
}

// ---- random sessions ---------------------------------------------------------------------------------

// Random sessions of typing, tabs, Enter, delete, backspace and cursor moves in both modes, each
// command its own undo step, are undone to the start and redone to the end byte for byte.
TEST_F(TypingTest, RandomSessionsUndoToTheStartAndRedoToTheEnd) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The C++ standard fixes the sequence of mt19937 for a given seed, and the plain remainder
        // adds nothing library-dependent, so a failing seed can be repeated elsewhere.
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        // The previous session may have ended in overwrite mode or with other options, so each
        // seed starts again from the defaults. Seed 6, for example, then gets both changes below.
        inst->shared.options = EK_DEFAULT_OPTIONS;
        if (seed % 2 == 0) setOption(EK_OPT_AUTO_INDENT, false);
        if (seed % 3 == 0) setOption(EK_OPT_SCROLL_PAST_END, true);
        {
            CommandList l;
            l.reset().setUndoLimit(1000).end();  // a fresh log that keeps every step
            runRaw(l);
        }
        setText({"  alpha beta", "\tgamma", "", "delta  ", "  "});
        place(1, 1);
        const std::vector<Line> original = lines();
        for (int i = 0; i < 150; ++i) {
            const int what = pick(16);
            step([&](CommandList &l) {
                switch (what) {
                case 0: case 1: case 2: case 3: l.type(static_cast<uint8_t>("abc xyz"[pick(7)])); break;
                case 4: l.type('\t'); break;
                case 5: l.type('\r'); break;
                case 6: l.deleteChar(); break;
                case 7: l.backspace(); break;
                case 8: l.charLeft(); break;
                case 9: l.charRight(); break;
                case 10: l.lineUp(); break;
                case 11: l.lineDown(); break;
                // The column runs from 1 to 30 and the line from 1 to 8, so the target is often
                // beyond the end of a line or below the five lines of text.
                case 12: l.goToPosition(static_cast<int16_t>(1 + pick(30)), 1 + pick(8)); break;
                case 13: l.smartTab(); break;
                case 14: l.typeString("q\tr\rs"); break;
                // The mode changes while the list is being built, before it runs, and the nop
                // gives the step a command. Nothing here sets the mode back before undoAll.
                default: setOption(EK_OPT_INSERT, !(inst->shared.options & EK_OPT_INSERT)); l.nop(); break;
                }
            });
            // The checks in runRaw return only from their own helper, so the session must stop
            // here and not go on editing a damaged structure.
            if (HasFatalFailure()) return;
        }
        const std::vector<Line> final = lines();
        ASSERT_TRUE(undoAll());
        EXPECT_EQ(lines(), original);
        ASSERT_TRUE(redoAll());
        EXPECT_EQ(lines(), final);
        // Ends at the first bad seed, since the instance carries its state into the next one.
        if (HasFailure()) return;
    }
}

}  // namespace

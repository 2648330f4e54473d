// Line primitives seen through editing commands: joins at the length limit, the line ends a split
// gives, case conversion of a run of bytes, and a seeded random run of typing, line breaks,
// deletions, undo and redo in small chunks compared step by step with a model of lines.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;
using Lines = std::vector<std::string>;

class EditModel : public EditingTest {
protected:
    std::string saved(bool keepLineEnds) {
        ekhost::MemoryWriter sink;
        CommandList l;
        l.saveText(ekhost::MemoryWriter::callback, sink.userData(), keepLineEnds ? 1 : 0).end();
        runOk(l);
        return sink.bytes();
    }
    // The text through one save: every line ends in CR LF then.
    Lines savedLines() {
        const std::string bytes = saved(false);
        Lines lines;
        for (size_t from = 0; from < bytes.size();) {
            const size_t end = bytes.find("\r\n", from);
            lines.push_back(bytes.substr(from, end - from));
            from = end + 2;
        }
        return lines;
    }
    void at(int16_t column, int32_t lineNumber, CommandList &l) {
        goTo(column, lineNumber);
        l.end();
        runOk(l);
    }
};

TEST_F(EditModel, JoinsUpToTheLimitAreMadeAndPastItRefused) {
    struct Case {
        size_t first, second;
        bool joined;
    };
    const Case cases[] = {{600, 424, true}, {600, 425, false}, {0, 1024, true}, {1024, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        const std::string a(c.first, 'a'), b(c.second, 'b');
        for (bool byBackspace : {false, true}) {
            load({a, b, "z"});
            notifications().clear();
            CommandList l;
            if (byBackspace) {
                l.backspace();
                at(1, 2, l);
            } else {
                l.deleteChar();
                at(static_cast<int16_t>(c.first + 1), 1, l);
            }
            EXPECT_EQ(text(), c.joined ? Lines({a + b, "z"}) : Lines({a, b, "z"}));
            EXPECT_EQ((notifiedMask() & EK_NOTIFY_LINE_TOO_LONG) != 0, !c.joined);
        }
    }
}

TEST_F(EditModel, ASplitGivesTheUpperLineAnEndAndTheNewLineTheOldEnd) {
    ekhost::MemoryReader source("ab\ncd");  // an LF line, then a last line without line end
    CommandList l;
    l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
    runOk(l);
    setOptions(EK_OPT_KEEP_TRAILING_BLANKS, EK_OPT_AUTO_INDENT);
    CommandList split;
    split.type('\r');
    at(3, 2, split);  // the end of the last line
    EXPECT_EQ(saved(true), "ab\ncd\r\n");
    CommandList front;
    front.type('\r');
    at(1, 1, front);  // column 0 of an LF line: an empty line before it, both LF
    EXPECT_EQ(saved(true), "\nab\ncd\r\n");
    CommandList join;
    join.deleteChar();
    at(3, 3, join);  // a join onto a last line without line end keeps it without one
    EXPECT_EQ(saved(true), "\nab\ncd");
    EXPECT_EQ(text(), Lines({"", "ab", "cd"}));
}

TEST_F(EditModel, CaseConversionOfTheBlock) {
    struct Case {
        uint8_t opcode;
        const char *line;
    };
    const Case cases[] = {
        {EK_CMD_FOLD_CASE_BLOCK, "xABC1!y"},
        {EK_CMD_OTHER_CASE_BLOCK, "xabc1!y"},
        {EK_CMD_TOGGLE_CASE_BLOCK, "xaBc1!y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(+c.opcode);
        load({"xAbC1!y"});
        h->blockMode = EK_BLOCK_SELECTION;
        setOptions(EK_OPT_PERSISTENT_BLOCK, EK_OPT_BLOCK_HIDDEN);
        CommandList l;
        l.setMark(2, TextPos{1, 1}).setMark(3, TextPos{6, 1}).beginUndoStep().op(c.opcode).end();
        runOk(l);
        EXPECT_EQ(line(1), c.line);
        CommandList u;
        u.undo().end();
        runOk(u);
        EXPECT_EQ(line(1), "xAbC1!y");
    }
}

// At the smallest chunk size the two halves of a long line cannot share a buffer: the split still
// works, and so do its undo and the undo of the join that made such a line.
TEST_F(EditModel, LongLinesSplitInTheSmallestChunks) {
    EditView *w = newInstance(EK_MIN_CHUNK_SIZE);
    ASSERT_NE(w, nullptr);
    v = w;
    h = w->handle;
    const std::string longLine(1020, 'x');
    const Lines before{"a", longLine, "b", "c"};
    load(before);
    setOptions(EK_OPT_KEEP_TRAILING_BLANKS, EK_OPT_AUTO_INDENT);
    for (int16_t column : {829, 1, 1021, 500}) {
        SCOPED_TRACE(column);
        CommandList l;
        l.beginUndoStep().type('\r');
        at(column, 2, l);
        const size_t cut = static_cast<size_t>(column - 1);
        EXPECT_EQ(savedLines(), Lines({"a", longLine.substr(0, cut), longLine.substr(cut), "b", "c"}));
        EXPECT_EQ(cursor(), std::make_pair(1, 3));
        CommandList u;
        u.undo().end();
        runOk(u);
        EXPECT_EQ(savedLines(), before);
        CommandList r;
        r.redo().undo().end();
        runOk(r);
        EXPECT_EQ(savedLines(), before);
    }
    // A join of two halves, undone, splits the joined line again.
    load({"a", std::string(600, 'y'), std::string(424, 'z'), "b"});
    CommandList j;
    j.beginUndoStep().deleteChar();
    at(601, 2, j);
    EXPECT_EQ(savedLines(), Lines({"a", std::string(600, 'y') + std::string(424, 'z'), "b"}));
    CommandList u;
    u.undo().end();
    runOk(u);
    EXPECT_EQ(savedLines(), Lines({"a", std::string(600, 'y'), std::string(424, 'z'), "b"}));
}

// Refusing each allocation of such a split in turn: the break is made whole or not at all, and
// what was logged undoes cleanly.
TEST_F(EditModel, ALongLineSplitWithoutMemoryLeavesTheTextWhole) {
    EditView *w = newInstance(EK_MIN_CHUNK_SIZE);
    ASSERT_NE(w, nullptr);
    v = w;
    h = w->handle;
    const std::string longLine(1020, 'x');
    const Lines before{"a", longLine, "b", "c"};
    const Lines split{"a", longLine.substr(0, 828), longLine.substr(828), "b", "c"};
    setOptions(EK_OPT_KEEP_TRAILING_BLANKS, EK_OPT_AUTO_INDENT);
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        load(before);
        goTo(829, 2);
        CommandList l;
        l.beginUndoStep().type('\r').end();
        ekhost::failAllocation(n);
        const int16_t status = run(l, v);
        ekhost::stopFailing();
        const Lines after = savedLines();
        if (status == 0) {
            EXPECT_EQ(after, split);
            EXPECT_GT(n, 2) << "the split needs chunks of its own";
            break;
        }
        EXPECT_EQ(status, EK_STATUS_NO_MEMORY);
        EXPECT_EQ(after, before);
        CommandList u;
        u.undo().end();
        runOk(u);
        EXPECT_EQ(savedLines(), before);
        ASSERT_LT(n, 50);
    }
}

// A stream inserted inside a line: the head keeps its line end (a missing one becomes the default
// CR LF), the tail keeps the old one, and a mark on the tail moves with it.
TEST_F(EditModel, AStreamInsertedInsideALineCarriesTheTailAndItsMark) {
    struct Case {
        const char *name;
        std::string original;
        int32_t line;
        std::string stream;
        std::string saved;
        TextPos markAfter;
    };
    const Case cases[] = {
        {"LF line", "l1\nxyz\nl3", 2, "ab\r\ncd\r\n", "l1\nxab\ncd\r\nyz\nl3", {1, 4}},
        {"last line", "l1\nxyz", 2, "ab\r\ncd\r\n", "l1\nxab\r\ncd\r\nyz", {1, 4}},
        {"no line end", "l1\nxyz", 2, "ab", "l1\nxabyz", {4, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ekhost::MemoryReader source(c.original);
        CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
        runOk(l);
        goTo(2, c.line);
        ekhost::MemoryReader stream(c.stream);
        TextPos mark{-1, -1};
        CommandList i;
        i.setMark(4, TextPos{2, c.line}).insertStream(ekhost::MemoryReader::callback, stream.userData()).getMark(4, &mark).end();
        runOk(i);
        EXPECT_EQ(i.result(1), 0);
        EXPECT_EQ(saved(true), c.saved);
        EXPECT_EQ(colLine(mark), colLine(c.markAfter));
    }
}

// ---- a random run against a model ----------------------------------------------------------------

// The text as lines, edited as the commands edit it with trailing blanks kept, no indentation and
// no tabs: so a visual column is a byte column + 1.
struct Model {
    Lines lines;
    bool tooLong = false;  // the last operation was refused for the length limit

    void type(size_t col, size_t line, char c) {
        std::string &s = lines[line];
        if (std::max(s.size(), col) + 1 > EK_MAX_LINE_LENGTH) {
            tooLong = true;
            return;
        }
        if (col > s.size()) s.resize(col, ' ');
        s.insert(s.begin() + static_cast<long>(col), c);
    }
    void lineBreak(size_t col, size_t line) {
        std::string &s = lines[line];
        const size_t p = std::min(col, s.size());
        std::string tail = s.substr(p);
        s.resize(p);
        lines.insert(lines.begin() + static_cast<long>(line) + 1, tail);
    }
    // Joins line with the next; false when the result would be too long.
    bool join(size_t line) {
        if (lines[line].size() + lines[line + 1].size() > EK_MAX_LINE_LENGTH) {
            tooLong = true;
            return false;
        }
        lines[line] += lines[line + 1];
        lines.erase(lines.begin() + static_cast<long>(line) + 1);
        return true;
    }
    void deleteChar(size_t col, size_t line) {
        std::string &s = lines[line];
        if (col > s.size() && col <= EK_MAX_LINE_LENGTH) s.resize(col, ' ');
        if (col < s.size()) {
            s.erase(col, 1);
        } else if (line + 1 < lines.size()) {
            join(line);
        }
    }
    void backspace(size_t col, size_t line) {
        if (col == 0) {
            if (line > 0) join(line - 1);
            return;
        }
        if (col - 1 < lines[line].size()) lines[line].erase(col - 1, 1);
    }
};

TEST_F(EditModel, RandomEditsUndoAndRedoAgreeWithTheModel) {
    const unsigned seed = 2u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    // Small chunks, so that edits cross and merge chunk boundaries.
    EditView *w = newInstance(EK_MIN_CHUNK_SIZE);
    ASSERT_NE(w, nullptr);
    v = w;
    h = w->handle;
    setObserver(h, 0, static_cast<int16_t>(0xffff), 1);
    CommandList limit;
    limit.setUndoLimit(1000000).end();
    runOk(limit);
    Model model;
    // Mostly short lines; some long ones, whose joins pass the limit.
    for (int i = 0; i < 80; ++i) {
        const int length = i % 10 >= 3 && i % 10 <= 5 ? 480 + pick(100) : 1 + pick(60);
        model.lines.push_back(std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)));
    }
    load(model.lines);
    setOptions(EK_OPT_KEEP_TRAILING_BLANKS | EK_OPT_INSERT,
               EK_OPT_AUTO_INDENT | EK_OPT_BACKSPACE_UNINDENT | EK_OPT_TAB_INDENT | EK_OPT_SCROLL_PAST_END);

    std::vector<Lines> history{model.lines};  // history[k]: the text after k steps
    size_t done = 0;                          // steps not undone
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const int kind = pick(20);
        if (kind == 0 && done > 0) {
            CommandList l;
            l.undo().end();
            runOk(l);
            --done;
        } else if (kind == 1 && done + 1 < history.size()) {
            CommandList l;
            l.redo().end();
            runOk(l);
            ++done;
        } else {
            const size_t lineIndex = static_cast<size_t>(pick(static_cast<int>(model.lines.size())));
            // A byte column up to 3 past the end, often the line's end or start (where lines join),
            // the cursor within its 1025 columns.
            const int length = static_cast<int>(model.lines[lineIndex].size());
            const int where = pick(8);
            const int byteCol = where == 0 ? 0 : where == 1 ? length : pick(length + 4);
            const size_t col = std::min<size_t>(static_cast<size_t>(byteCol), EK_MAX_LINE_LENGTH);
            const int32_t lineNumber = static_cast<int32_t>(lineIndex + 1);
            goTo(static_cast<int16_t>(col + 1), lineNumber);
            CommandList l;
            l.beginUndoStep();
            model.tooLong = false;
            const int op = pick(10);
            if (op < 4) {
                const char c = static_cast<char>('A' + pick(26));
                l.type(static_cast<uint8_t>(c));
                model.type(col, lineIndex, c);
            } else if (op < 6) {
                l.type('\r');
                model.lineBreak(col, lineIndex);
            } else if (op < 8) {
                l.deleteChar();
                model.deleteChar(col, lineIndex);
            } else {
                l.backspace();
                model.backspace(col, lineIndex);
            }
            notifications().clear();
            l.end();
            runOk(l);
            EXPECT_EQ((notifiedMask() & EK_NOTIFY_LINE_TOO_LONG) != 0, model.tooLong);
            // A command that logged anything made one step (possibly of a cursor record only);
            // one that logged nothing must have changed nothing.
            const int32_t steps = h->undoSteps;
            if (steps == static_cast<int32_t>(done) + 1) {
                history.resize(done + 1);
                history.push_back(model.lines);
                ++done;
            } else {
                ASSERT_EQ(steps, static_cast<int32_t>(done));
                ASSERT_EQ(model.lines, history[done]) << "a change without an undo step";
            }
        }
        model.lines = history[done];
        ASSERT_EQ(savedLines(), model.lines);
        ASSERT_EQ(+h->lineCount, static_cast<int32_t>(model.lines.size()));
    }
}

}  // namespace

// Copies that carry the last line of a text, which has no line end: the saved form must keep the
// line breaks the text shows, in the copy and in its undo.
#include "editing_fixture.h"

#include "ek_streams.h"

namespace {

using ekhost::CommandList;
using ekhost::MemoryWriter;

class LineEndCopy : public EditingTest {
protected:
    std::string saved() {
        MemoryWriter sink;
        CommandList l;
        l.saveText(MemoryWriter::callback, sink.userData(), 1).end();
        EXPECT_EQ(run(l, v), 0);
        return sink.bytes();
    }
    void block(TextPos start, TextPos end) {
        CommandList l;
        l.setMark(2, start).setMark(3, end).showBlock().end();
        ASSERT_EQ(run(l, v) & 0xff, 0);
    }
};

TEST_F(LineEndCopy, CopyingTheEndOfTheLastLineKeepsTheLineBreakItLandsBefore) {
    load({"a", "b"});
    block({0, 2}, {1, 2});  // "b", the last line, selection mode
    goTo(1, 1);
    CommandList copy;
    copy.beginUndoStep().copyBlock().end();
    ASSERT_EQ(run(copy, v) & 0xff, 0);
    EXPECT_EQ(saved(), "ba\nb");
    CommandList undo;
    undo.undo().end();
    run(undo, v);
    EXPECT_EQ(saved(), "a\nb");
}

}  // namespace

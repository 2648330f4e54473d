// A whole editing session as a host runs it, one command list per user action: load a file,
// indent a block of lines, type a line with auto-indent, move a function up as a line block,
// replace a name everywhere, type a call; the saved bytes must be the expected file. Then undo
// everything (the file as loaded) and redo everything (the edited file again), each saved and
// compared byte for byte.
#include <string>

#include "fault_scenarios.h"
#include "kernel_loader.h"

namespace sessions {
std::string file(const char *name);  // the fixtures of sessions/, compiled in
}

namespace {

using ekhost::CommandList;
using ekhost::MemoryWriter;
using faults::Session;

using faults::pos;

class EditingSession : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        s = std::make_unique<Session>(kernelInit(), faults::ListHook{});
        ASSERT_NE(s->create(EK_MIN_CHUNK_SIZE), nullptr);
        s->setOptions(EK_OPT_INSERT | EK_OPT_AUTO_INDENT, EK_OPT_REAL_TABS | EK_OPT_FREE_CURSOR);
    }
    void TearDown() override {
        s->renderAll();
        s->expectAccountingAgrees();
        EXPECT_TRUE(s->release());
        s.reset();
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }

    // One user action (a list that opens its own undo step): no status bit, every result byte 0.
    void act(const char *what, CommandList &l) {
        SCOPED_TRACE(what);
        l.end();
        const int16_t status = s->run(l);
        EXPECT_EQ(ekhost::statusBits(status), 0) << what << ": status " << status;
        for (size_t i = 0; i < l.count(); ++i) EXPECT_EQ(l.result(i), 0) << what << ": result of command " << i;
    }

    // The text as opcode 5 writes it, keeping each line's own line end.
    std::string saved() {
        MemoryWriter sink;
        CommandList l;
        l.saveText(MemoryWriter::callback, sink.userData(), 1).end();
        EXPECT_EQ(s->run(l), 0);
        EXPECT_EQ(l.result(0), 0);
        return sink.bytes();
    }

    std::unique_ptr<Session> s;
};

TEST_F(EditingSession, EditUndoEverythingRedoEverything) {
    const std::string original = sessions::file("sum.c");
    const std::string edited = sessions::file("sum.edited.c");
    ASSERT_FALSE(original.empty());
    ASSERT_FALSE(edited.empty());
    ASSERT_EQ(s->load(original), 0);
    ASSERT_EQ(saved(), original);

    {  // the body of total() indented by 4 as a line block (marks 2 and 3 hold the block)
        CommandList l;
        l.beginUndoStep().setBlockMode(EK_BLOCK_LINES).setMark(2, pos(0, 4)).setMark(3, pos(0, 6));
        l.showBlock().indentBlock(4).hideBlock();
        act("indent", l);
    }
    {  // a second line in greet(): Enter at the end of an indented line keeps the indentation
        CommandList l;
        l.beginUndoStep().goToPosition(1, 10).lineEnd().type('\r').typeString("puts(\"world\");");
        act("type", l);
    }
    {  // greet() and the blank line after it moved up before total(), as a line block
        CommandList l;
        l.beginUndoStep().goToPosition(1, 9).beginExtend().goToPosition(1, 13).extendToCursor().showBlock();
        l.goToPosition(1, 3).moveBlock().hideBlock();
        act("move", l);
    }
    {  // total renamed sum_to everywhere: a batch replace-all inside one undo group
        void *handle = nullptr;
        uint8_t found = 0;
        CommandList first;
        first.beginUndoStep().goToPosition(1, 1).undoGroupBegin();
        first.findFirst(EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD | EK_FIND_MATCH_CASE |
                            EK_FIND_WHOLE_WORD | EK_FIND_BATCH,
                        "total", &handle, &found);
        act("find", first);
        int replaced = 0;
        while (found != 0 && replaced < 10) {
            CommandList step;
            step.beginUndoStep().replace(&handle, "sum_to").findNext(&handle, &found);
            act("replace", step);
            ++replaced;
        }
        CommandList finish;
        finish.beginUndoStep().endFind(&handle).undoGroupEnd();
        act("end find", finish);
        EXPECT_EQ(replaced, 2);
    }
    {  // a call of greet() typed below the printf
        CommandList l;
        l.beginUndoStep().goToPosition(1, 15).lineEnd().type('\r').typeString("greet();");
        act("call", l);
    }
    ASSERT_EQ(saved(), edited) << faults::difference(saved(), edited);

    s->walk(true);
    EXPECT_EQ(s->handle()->canUndo, 0);
    EXPECT_EQ(saved(), original) << faults::difference(saved(), original);
    s->walk(false);
    EXPECT_EQ(s->handle()->canRedo, 0);
    EXPECT_EQ(saved(), edited) << faults::difference(saved(), edited);
}

}  // namespace

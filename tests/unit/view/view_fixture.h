// An instance with views and a text for the view and movement tests: a counting host allocator,
// ASCII blank and word callbacks, views of any height linked into the instance's ring, and
// commands run through the opcode table under an error frame, as the interpreter runs them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command/opcode_table.h"
#include "kernel/errors.h"
#include "kernel/instance.h"
#include "text/line_store.h"
#include "view/view.h"

namespace viewtest {

// The host callbacks carry no user data, so the fake host's state is file-wide.
inline std::map<void *, int32_t> gLive;

inline void *EK_CALL hostAlloc(int32_t size) {
    void *block = std::malloc(static_cast<size_t>(size));
    std::memset(block, 0xA5, static_cast<size_t>(size));  // the kernel must set what it reads
    gLive[block] = size;
    return block;
}
inline void EK_CALL hostFree(void *block) {
    EXPECT_EQ(gLive.erase(block), 1u) << "freeing a block the host never gave";
    std::free(block);
}
inline void EK_CALL hostMove(int32_t length, const void *source, void *destination) {
    std::memmove(destination, source, static_cast<size_t>(length));
}
inline uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t'; }
inline uint8_t EK_CALL isWordChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A command record built field by field.
struct Command {
    std::vector<uint8_t> bytes;
    int pointers = 0;  // a pointer field is wider than the 32-bit size table counts natively
    explicit Command(uint8_t opcode) : bytes{opcode, 0} {}
    Command &u8(uint8_t v) { bytes.push_back(v); return *this; }
    Command &i16(int16_t v) { return raw(&v, sizeof v); }
    Command &i32(int32_t v) { return raw(&v, sizeof v); }
    Command &ptr(const void *p) {
        ++pointers;
        return raw(&p, sizeof p);
    }
    Command &raw(const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLive.clear();
        std::memset(&ki, 0, sizeof ki);
        ki.hostAlloc = hostAlloc;
        ki.hostFree = hostFree;
        ki.hostMove = hostMove;
        ki.hostIsBlank = isBlank;
        ki.hostIsWordChar = isWordChar;
        EditView *first = newView(25, 80);
        ASSERT_EQ(createInstanceEntry(0, first, &ki), 1);
        inst = instanceOfView(first);
        view = first;
    }
    void TearDown() override {
        ASSERT_EQ(releaseInstanceEntry(handleOf(inst)), 1);
        EXPECT_TRUE(gLive.empty()) << gLive.size() << " blocks leaked";
    }

    // A view of the given window, not yet in any ring; rows clean, shownTopLine 1.
    EditView *newView(int32_t height, int16_t width) {
        buffers.push_back(std::make_unique<std::vector<uint8_t>>(EK_VIEW_SIZE(height), 0));
        auto *v = reinterpret_cast<EditView *>(buffers.back()->data());
        v->height = height;
        v->width = width;
        v->shownTopLine = 1;
        v->topLine = 1;
        v->leftColumn = 1;
        v->cursor = makePos(1, 1);
        return v;
    }
    // A further view of the instance, linked into the ring after the current view's predecessor.
    EditView *addView(int32_t height, int32_t shownTopLine) {
        EditView *v = newView(height, 80);
        v->handle = handleOf(inst);
        v->shownTopLine = shownTopLine;
        EditView *last = view->prevView;
        v->prevView = last;
        v->nextView = view;
        last->nextView = v;
        view->prevView = v;
        return v;
    }
    static RowState &row(EditView *v, int r) {
        return reinterpret_cast<RowState *>(reinterpret_cast<uint8_t *>(v) + offsetof(EditView, rows))[r];
    }

    // Replaces the text by these lines (one empty line for none).
    void setText(const std::vector<std::string> &lines) {
        clearStore(&inst->text);
        for (const std::string &t : lines) {
            LineRecord *r = bulkAppendRecord(&inst->text, static_cast<int16_t>(t.size()));
            ASSERT_NE(r, nullptr);
            std::memcpy(r->bytes(), t.data(), t.size());
            r->state = EK_STATE_UNKNOWN;
        }
        if (lines.empty()) ensureLine(&inst->text);
        resetLookupCache(&inst->text);
    }
    // n lines "line 1", "line 2", …
    void setNumberedText(int n) {
        std::vector<std::string> lines;
        for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
        setText(lines);
    }

    // Runs one command record under a frame with its opcode's class; the caught code or 0.
    int16_t run(Command c) {
        const OpcodeEntry &e = kOpcodeTable[c.bytes[0]];
        const size_t pointerExtra = c.pointers * (sizeof(void *) - 4);
        EXPECT_EQ(c.bytes.size(), e.size + pointerExtra) << "record of opcode " << int(c.bytes[0]);
        if (inst->shared.classFixed == 0) inst->shared.commandClass = static_cast<uint8_t>(e.flags >> 4);
        inst->shared.currentView = view;
        lastResult = 0;
        int16_t code = protect(inst->errorContext, [&] { e.handler(inst, c.bytes.data()); });
        lastResult = c.bytes[1];
        return code;
    }
    int16_t run(uint8_t opcode) { return run(Command(opcode)); }

    void place(int32_t line, int16_t column) { view->cursor = makePos(line, column); }
    TextPos cursor() const { return view->cursor; }
    void setOption(int32_t bit, bool on) {
        inst->shared.options = on ? (inst->shared.options | bit) : (inst->shared.options & ~bit);
    }

    // Bytes the undo log holds: each CursorUndo takes its 12 bytes and two length bytes.
    long undoBytes() const {
        const UndoLog &log = inst->undoLog;
        if (log.firstPage == nullptr) return 0;
        EXPECT_EQ(+log.firstPage, +log.endPage) << "the count assumes one page";
        return static_cast<long>(log.endPos - log.firstPos);
    }
    static constexpr long kCursorFrame = static_cast<long>(sizeof(CursorUndo)) + 2;

    KernelInterface ki;
    EditInstance *inst = nullptr;
    EditView *view = nullptr;
    uint8_t lastResult = 0;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers;
};

}  // namespace viewtest

inline std::ostream &operator<<(std::ostream &os, const TextPos &p) {
    return os << "(col " << p.column << ", line " << p.line << ")";
}

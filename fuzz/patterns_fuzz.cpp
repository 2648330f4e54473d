// Fuzzes the pattern engine: a random pattern and subject through EK_CMD_FIND_IN_STRING, then the
// same pattern searched in a text made of the subject, forward and backward, from match to match.
// Every outcome is a result code, never a failed command; matches lie inside what was searched.
// Pathological patterns must end in bounded time (libFuzzer's -timeout watches that).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"
#include "ek_view.h"
#include "ekernel.h"
#include "fuzz_input.h"
#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "undo/undo_log.h"

namespace {

using ekhost::CommandList;
using fuzzing::FuzzInput;

constexpr int16_t kOptionBits = 0x7f;

void check(EditView *v) {
    EditInstance *i = instanceOfView(v);
    checkStore(&i->text);
    checkStore(&i->undoText);
    checkMarks(&i->text);
    checkMarks(&i->undoText);
    checkUndoLog(i);
}

// A search result is 0 or a pattern error code; the command itself never fails.
void expectResult(int16_t status, uint8_t result) {
    FUZZ_CHECK((status & 0xff) == 0, "status %d", status);
    FUZZ_CHECK(result == 0 || (result >= EK_ERR_NO_PATTERN && result <= EK_ERR_PATTERN_INTERNAL) || result == 1 ||
                   result == 2,
               "result %d", result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const int16_t options = static_cast<int16_t>(in.u8() & kOptionBits);
    std::string pattern = in.bytes(60);
    pattern.erase(std::find(pattern.begin(), pattern.end(), '\0'), pattern.end());
    std::string subject = in.rest();
    subject.erase(std::find(subject.begin(), subject.end(), '\0'), subject.end());

    ekhost::resetHeap();
    KernelInterface *ki = ekhost::bindKernel(EK_INIT);
    if (ki == nullptr) return 0;
    ekhost::ViewBuffer view(25);
    EditView *v = view.get();
    FUZZ_CHECK(ki->createInstance(0, v, ki) == 1, "creation failed");

    // The host string.
    {
        int32_t offset = -1, length = -1;
        CommandList l;
        l.findInString(options, subject.c_str(), pattern.c_str(), &offset, &length).end();
        const int16_t status = l.run(ki, v);
        check(v);
        expectResult(status, l.result(0));
        if (l.result(0) == 0)  // a pattern error ends the command before the cells are written
            FUZZ_CHECK(offset >= 0 && length >= 0 && static_cast<size_t>(offset) + static_cast<size_t>(length) <= subject.size(),
                   "match %d+%d in %zu bytes", static_cast<int>(offset), static_cast<int>(length), subject.size());
    }

    // The text: every match found going one way, then the other.
    {
        ekhost::MemoryReader source(subject);
        CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).setBlockMode(EK_BLOCK_SELECTION);
        l.setMark(2, TextPos{1, 1}).setMark(3, TextPos{3, 3}).showBlock().end();
        l.run(ki, v);
    }
    for (int16_t direction : {int16_t{EK_FIND_FORWARD}, int16_t{0}}) {
        void *cell = nullptr;
        uint8_t found = 0;
        CommandList first;
        if (direction == 0) first.textEnd();
        first.findFirst(static_cast<int16_t>((options & ~EK_FIND_FORWARD) | direction | EK_FIND_FROM_CURSOR),
                        pattern.c_str(), &cell, &found)
            .end();
        const int16_t status = first.run(ki, v);
        check(v);
        expectResult(status, first.result(first.count() - 2));
        const int32_t lines = v->handle->lineCount;
        for (int i = 0; i < 50 && found != 0; ++i) {
            const BlockRange m = v->handle->matchRange;
            FUZZ_CHECK(m.start.line >= 1 && m.end.line <= lines && m.start.line <= m.end.line, "match lines");
            CommandList next;
            next.findNext(&cell, &found).end();
            const int16_t s = next.run(ki, v);
            check(v);
            expectResult(s, next.result(0));
        }
        CommandList end;
        end.endFind(&cell).end();
        end.run(ki, v);
    }

    FUZZ_CHECK(ki->releaseInstance(v->handle) == 1, "release refused");
    ekhost::releaseKernel(ki);
    FUZZ_CHECK(ekhost::outstandingBlocks() == 0, "leak: %s", ekhost::leakReport().c_str());
    return 0;
}

// Conditions of the conditional command and the test command: questions about the cursor, the
// options, the block and the line under the cursor, each answered as an int16.
#include "command/conditions.h"

#include "command/handlers.h"
#include "edit/blocks.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/marks.h"

namespace {

constexpr int16_t kNoValue = -1;

int16_t flag(bool b) { return b ? 1 : 0; }

bool inText(EditInstance *inst, int32_t line) { return line >= 1 && line <= countLines(&inst->text); }

int16_t endColumnOf(EditInstance *inst, int32_t line) {
    return lineEndColumn(getLineRef(&inst->text, line), inst->shared.tabSettings);
}

// Code 14: inside a shown, valid block (column mode: the rectangle, both ends inclusive;
// otherwise the cursor's byte position between the ends, both inclusive).
int16_t cursorInBlock(EditInstance *inst) {
    const TextPos c = currentView(inst)->cursor;
    if (!inText(inst, c.line)) return 0;
    BlockRange b;
    getBlock(inst, &b);
    if (optionSet(inst, EK_OPT_BLOCK_HIDDEN) || !blockValid(inst, &b)) return 0;
    if (inst->shared.blockMode == EK_BLOCK_COLUMNS) {
        return flag(b.start.line <= c.line && c.line <= b.end.line && b.start.column <= c.column &&
                    c.column <= b.end.column);
    }
    const TextPos p = setMarkAtCursor(inst, EK_MARK_CURSOR);
    return flag(b.start <= p && p <= b.end);
}

// Code 16: an active block, or a shown empty selection that has been set.
int16_t blockOrEmptyMark(EditInstance *inst) {
    if (blockIsActive(inst)) return 1;
    BlockRange b;
    getBlock(inst, &b);
    return flag(!optionSet(inst, EK_OPT_BLOCK_HIDDEN) && inst->shared.blockMode == EK_BLOCK_SELECTION &&
                b.start.line != 0 && b.start == b.end);
}

}  // namespace

int16_t evaluateCondition(EditInstance *inst, uint8_t code) {
    const InstanceShared &s = inst->shared;
    const EditView *view = currentView(inst);
    const TextPos c = view->cursor;
    const bool onLine = inText(inst, c.line);
    switch (code) {
    case EK_COND_AT_LINE_START: return flag(c.column == 1);
    case EK_COND_AT_LINE_END: return flag(c.column == (onLine ? endColumnOf(inst, c.line) : 1));
    case EK_COND_AT_TOP_ROW: return flag(c.line == view->topLine);
    case EK_COND_AT_LAST_ROW:
        return flag(c.line == static_cast<int64_t>(view->topLine) + view->height - 2);
    case EK_COND_AUTO_INDENT: return flag(optionSet(inst, EK_OPT_AUTO_INDENT));
    case EK_COND_BACKSPACE_UNINDENT: return flag(optionSet(inst, EK_OPT_BACKSPACE_UNINDENT));
    case EK_COND_OVERWRITE: return flag(!optionSet(inst, EK_OPT_INSERT));
    case EK_COND_CHAR_AT_CURSOR: {
        if (!onLine) return kNoValue;
        const LineRef r = getLineRef(&inst->text, c.line);
        const ColumnHit hit = byteAtColumn(r, c.column, s.tabSettings);
        // Beyond the end of the line there is no byte to answer with.
        return hit.byteCol < r.record->length ? static_cast<int16_t>(*hit.address) : int16_t{0};
    }
    case EK_COND_BLOCK_ACTIVE: return flag(blockIsActive(inst));
    case EK_COND_BLOCK_MODE: return s.blockMode;
    case EK_COND_EMPTY_LINE: return flag(!onLine || getLine(&inst->text, c.line)->length == 0);
    case EK_COND_INSERTED_RANGE: {
        BlockRange r;
        r.isColumn = 0;
        r.start = getMark(&inst->text, EK_MARK_RANGE_START);
        r.end = getMark(&inst->text, EK_MARK_RANGE_END);
        return flag(blockValid(inst, &r));
    }
    case EK_COND_PAST_LINE_END:
        if (!onLine) return kNoValue;
        return flag(c.column >= endColumnOf(inst, c.line));
    case EK_COND_PAST_LAST_LINE: return flag(c.line > countLines(&inst->text));
    case EK_COND_IN_BLOCK: return cursorInBlock(inst);
    case EK_COND_PAST_MARGIN: return flag(c.column > s.rightMargin);
    case EK_COND_BLOCK_OR_EMPTY_MARK: return blockOrEmptyMark(inst);
    case EK_COND_AT_TEXT_START: return flag(c.column == 1 && c.line == 1);
    case EK_COND_AT_TEXT_END: {
        const int32_t last = countLines(&inst->text);
        return flag(c.line == last && c.column == endColumnOf(inst, last));
    }
    default: return kNoValue;
    }
}

// Stores whether the condition has the expected value (compared as 16-bit values).
void cmdTest(EditInstance *inst, uint8_t *rec) {
    const int16_t value = evaluateCondition(inst, argU8(rec, 2));
    *argPtr<uint8_t>(rec, 5) = flag(static_cast<uint16_t>(value) == static_cast<uint16_t>(argI16(rec, 3)));
}

// A builder of command lists: exact byte records (opcode, result byte 0, little-endian fields in
// record order), run through the KernelInterface, with each record's result byte read back.
//
//   CommandList l;
//   l.type('a').end();
//   int16_t status = l.run(ki, view);
//
// Fields are written in the order of the record layout: op(opcode) starts a record of the opcode's
// size, zero-filled, and u8/i16/i32/ptr/pos fill it from offset 2 on. A pointer field takes
// sizeof(void *) bytes, so the same calls build the 32-bit records exactly and the native records
// with 8-byte pointers (EK_CMD_POINTER_MASKS, EK_CMD_RECORD_SIZE). Misuse (a field past the end of
// its record, a run of a list without an end record) throws std::logic_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ekernel.h"

namespace ekhost {

// Bytes of the record of opcode in this build; 2 for an unknown opcode (119 and up).
size_t recordSize(uint8_t opcode);

// The OR of the result bytes in the high byte of a status.
inline uint8_t statusResults(int16_t status) { return static_cast<uint8_t>(static_cast<uint16_t>(status) >> 8); }
// The low byte of a status: EK_STATUS_* bits.
inline uint8_t statusBits(int16_t status) { return static_cast<uint8_t>(status & 0xff); }

class CommandList {
public:
    // ---- raw building ---------------------------------------------------------------------------
    CommandList &op(uint8_t opcode);
    CommandList &u8(uint8_t value) { return field(&value, sizeof value, false); }
    CommandList &i16(int16_t value) { return field(&value, sizeof value, false); }
    CommandList &i32(int32_t value) { return field(&value, sizeof value, false); }
    CommandList &ptr(const void *value) { return field(&value, sizeof value, true); }
    // A callback in a pointer field.
    template <class Fn> CommandList &fn(Fn value) {
        static_assert(sizeof(Fn) == sizeof(void *), "a callback fills one pointer field");
        return field(&value, sizeof value, true);
    }
    CommandList &pos(TextPos p) { return i16(p.column).i32(p.line); }
    // Bytes appended outside any record (the current record is closed).
    CommandList &raw(std::initializer_list<uint8_t> bytes);

    // ---- reading back ----------------------------------------------------------------------------
    size_t count() const { return offsets_.size(); }
    uint8_t opcode(size_t i) const { return bytes_[offsets_.at(i)]; }
    uint8_t result(size_t i) const { return bytes_[offsets_.at(i) + 1]; }
    // Record i of the list; valid until the list grows.
    uint8_t *record(size_t i) { return bytes_.data() + offsets_.at(i); }
    size_t offset(size_t i) const { return offsets_.at(i); }
    uint8_t *data() { return bytes_.data(); }
    const uint8_t *data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    // The last record ends a list: opcode 1 or 33, or an unknown opcode, which ends the run.
    bool ended() const;
    // Every field of the last record has been written (or it has none).
    bool recordComplete() const { return fill_ == recordEnd_; }
    // Where the last record's pointer fields were written, in the form of EK_CMD_POINTER_MASKS:
    // bit k for a pointer at offset k of the documented 32-bit layout.
    uint32_t pointerMask() const { return pointerMask_; }

    // Runs the list on view's instance. Throws std::logic_error when the list has no end record.
    int16_t run(KernelInterface *ki, EditView *view);

    // ---- commands, by opcode ---------------------------------------------------------------------
    CommandList &nop() { return op(EK_CMD_NOP); }
    CommandList &end() { return op(EK_CMD_END); }
    CommandList &undoGroupBegin() { return op(EK_CMD_UNDO_GROUP_BEGIN); }
    CommandList &undoGroupEnd() { return op(EK_CMD_UNDO_GROUP_END); }
    CommandList &loadText(HostReadFn read, int32_t userData) { return op(EK_CMD_LOAD_TEXT).fn(read).i32(userData); }
    CommandList &saveText(HostWriteFn write, int32_t userData, uint8_t keepLineEnds) {
        return op(EK_CMD_SAVE_TEXT).fn(write).i32(userData).u8(keepLineEnds);
    }
    CommandList &insertStream(HostReadFn read, int32_t userData) {
        return op(EK_CMD_INSERT_STREAM).fn(read).i32(userData);
    }
    CommandList &saveBlock(HostWriteFn write, int32_t userData, uint8_t keepLineEnds) {
        return op(EK_CMD_SAVE_BLOCK).fn(write).i32(userData).u8(keepLineEnds);
    }
    CommandList &redraw() { return op(EK_CMD_REDRAW); }
    // handleCell receives the search handle; found receives 1 or 0.
    CommandList &findFirst(int16_t options, const char *text, void **handleCell, uint8_t *found) {
        return op(EK_CMD_FIND_FIRST).i16(options).ptr(text).ptr(handleCell).ptr(found);
    }
    CommandList &findNext(void **handleCell, uint8_t *found) { return op(EK_CMD_FIND_NEXT).ptr(handleCell).ptr(found); }
    CommandList &startTags() { return op(EK_CMD_START_TAGS); }
    CommandList &compact(uint8_t *linesMoved) { return op(EK_CMD_COMPACT).ptr(linesMoved); }
    CommandList &reset() { return op(EK_CMD_RESET); }
    CommandList &goToTag(int32_t tag) { return op(EK_CMD_GO_TO_TAG).i32(tag); }
    CommandList &getLineTag(int32_t line, int32_t *tag) { return op(EK_CMD_GET_LINE_TAG).i32(line).ptr(tag); }
    CommandList &columnRight() { return op(EK_CMD_COLUMN_RIGHT); }
    CommandList &columnLeft() { return op(EK_CMD_COLUMN_LEFT); }
    CommandList &charRight() { return op(EK_CMD_CHAR_RIGHT); }
    CommandList &charLeft() { return op(EK_CMD_CHAR_LEFT); }
    CommandList &lineUp() { return op(EK_CMD_LINE_UP); }
    CommandList &lineDown() { return op(EK_CMD_LINE_DOWN); }
    CommandList &scrollLineDown() { return op(EK_CMD_SCROLL_LINE_DOWN); }
    CommandList &scrollLineUp() { return op(EK_CMD_SCROLL_LINE_UP); }
    CommandList &scrollPageUp() { return op(EK_CMD_SCROLL_PAGE_UP); }
    CommandList &scrollPageDown() { return op(EK_CMD_SCROLL_PAGE_DOWN); }
    CommandList &lineStart() { return op(EK_CMD_LINE_START); }
    CommandList &lineEnd() { return op(EK_CMD_LINE_END); }
    CommandList &windowTop() { return op(EK_CMD_WINDOW_TOP); }
    CommandList &windowBottom() { return op(EK_CMD_WINDOW_BOTTOM); }
    CommandList &textStart() { return op(EK_CMD_TEXT_START); }
    CommandList &textEnd() { return op(EK_CMD_TEXT_END); }
    // The nested list must be complete (ended) and must not grow afterwards: its address is taken.
    CommandList &callList(const CommandList &nested);
    CommandList &callList(const uint8_t *nested) { return op(EK_CMD_CALL_LIST).ptr(nested); }
    CommandList &endNested() { return op(EK_CMD_END_NESTED); }
    CommandList &deleteChar() { return op(EK_CMD_DELETE_CHAR); }
    CommandList &backspace() { return op(EK_CMD_BACKSPACE); }
    CommandList &showBlock() { return op(EK_CMD_SHOW_BLOCK); }
    CommandList &toggleBlock() { return op(EK_CMD_TOGGLE_BLOCK); }
    CommandList &copyBlock() { return op(EK_CMD_COPY_BLOCK); }
    CommandList &moveBlock() { return op(EK_CMD_MOVE_BLOCK); }
    CommandList &deleteBlock(uint8_t useMarks) { return op(EK_CMD_DELETE_BLOCK).u8(useMarks); }
    CommandList &goToPrevious() { return op(EK_CMD_GO_TO_PREVIOUS); }
    CommandList &goToBookmark(int16_t n) { return op(EK_CMD_GO_TO_BOOKMARK).i16(n); }
    CommandList &setBookmark(int16_t n) { return op(EK_CMD_SET_BOOKMARK).i16(n); }
    CommandList &type(uint8_t c) { return op(EK_CMD_TYPE).u8(c); }
    CommandList &seekReader(TextReader *reader, int32_t offset, int16_t origin) {
        return op(EK_CMD_SEEK_READER).ptr(reader).i32(offset).i16(origin);
    }
    CommandList &readText(TextReader *reader, uint8_t *buffer, int16_t capacity, int16_t *count) {
        return op(EK_CMD_READ_TEXT).ptr(reader).ptr(buffer).i16(capacity).ptr(count);
    }
    CommandList &getLineCount(int32_t *lines) { return op(EK_CMD_GET_LINE_COUNT).ptr(lines); }
    CommandList &cursorIntoWindow() { return op(EK_CMD_CURSOR_INTO_WINDOW); }
    CommandList &showCursor() { return op(EK_CMD_SHOW_CURSOR); }
    CommandList &centerCursor() { return op(EK_CMD_CENTER_CURSOR); }
    CommandList &replace(void **handleCell, const char *replacement) {
        return op(EK_CMD_REPLACE).ptr(handleCell).ptr(replacement);
    }
    CommandList &readChar(uint8_t *c) { return op(EK_CMD_READ_CHAR).ptr(c); }
    // The string must stay alive until the list has run.
    CommandList &typeString(const char *text) { return op(EK_CMD_TYPE_STRING).ptr(text); }
    CommandList &indentBlock(int16_t columns) { return op(EK_CMD_INDENT_BLOCK).i16(columns); }
    CommandList &matchBracket(uint8_t forward, uint8_t nesting) { return op(EK_CMD_MATCH_BRACKET).u8(forward).u8(nesting); }
    CommandList &hideBlock() { return op(EK_CMD_HIDE_BLOCK); }
    CommandList &smartTab() { return op(EK_CMD_SMART_TAB); }
    CommandList &cursorRight() { return op(EK_CMD_CURSOR_RIGHT); }
    CommandList &cursorLeft() { return op(EK_CMD_CURSOR_LEFT); }
    CommandList &pageUp() { return op(EK_CMD_PAGE_UP); }
    CommandList &pageDown() { return op(EK_CMD_PAGE_DOWN); }
    CommandList &endFind(void **handleCell) { return op(EK_CMD_END_FIND).ptr(handleCell); }
    CommandList &getKeywordSet(uint8_t *id) { return op(EK_CMD_GET_KEYWORD_SET).ptr(id); }
    CommandList &selectKeywordSet(uint8_t id) { return op(EK_CMD_SELECT_KEYWORD_SET).u8(id); }
    CommandList &undo() { return op(EK_CMD_UNDO); }
    CommandList &redo() { return op(EK_CMD_REDO); }
    CommandList &beginRead(TextReader *reader) { return op(EK_CMD_BEGIN_READ).ptr(reader); }
    CommandList &endRead() { return op(EK_CMD_END_READ); }
    CommandList &goToPosition(int16_t visualColumn, int32_t line) {
        return op(EK_CMD_GO_TO_POSITION).i16(visualColumn).i32(line);
    }
    CommandList &beginExtend() { return op(EK_CMD_BEGIN_EXTEND); }
    CommandList &extendToCursor() { return op(EK_CMD_EXTEND_TO_CURSOR); }
    CommandList &getTags(int32_t firstLine, int32_t count, int32_t *tags) {
        return op(EK_CMD_GET_TAGS).i32(firstLine).i32(count).ptr(tags);
    }
    CommandList &setTags(int32_t firstLine, int32_t count, const int32_t *tags) {
        return op(EK_CMD_SET_TAGS).i32(firstLine).i32(count).ptr(tags);
    }
    CommandList &getTagging(uint8_t *tagging) { return op(EK_CMD_GET_TAGGING).ptr(tagging); }
    CommandList &getTabs(TabSettings **tabs) { return op(EK_CMD_GET_TABS).ptr(tabs); }
    CommandList &setTabs(const TabSettings *tabs) { return op(EK_CMD_SET_TABS).ptr(tabs); }
    CommandList &cursorLineToTop() { return op(EK_CMD_CURSOR_LINE_TO_TOP); }
    CommandList &cursorLineToBottom() { return op(EK_CMD_CURSOR_LINE_TO_BOTTOM); }
    CommandList &foldCaseBlock() { return op(EK_CMD_FOLD_CASE_BLOCK); }
    CommandList &otherCaseBlock() { return op(EK_CMD_OTHER_CASE_BLOCK); }
    CommandList &setBlockMode(uint8_t mode) { return op(EK_CMD_SET_BLOCK_MODE).u8(mode); }
    CommandList &getUndoLimit(int32_t *limit) { return op(EK_CMD_GET_UNDO_LIMIT).ptr(limit); }
    CommandList &setUndoLimit(int32_t limit) { return op(EK_CMD_SET_UNDO_LIMIT).i32(limit); }
    CommandList &memoryStats(int32_t *bytes, int16_t *blocks) { return op(EK_CMD_MEMORY_STATS).ptr(bytes).ptr(blocks); }
    CommandList &beginUndoStep() { return op(EK_CMD_BEGIN_UNDO_STEP); }
    CommandList &addWatch(int32_t lostLine, uint8_t columnsAsStored, uint8_t linesFromZero, int16_t elementSize,
                          PositionArray *positions, WatchChangeFn callback, int32_t callbackData) {
        return op(EK_CMD_ADD_WATCH).i32(lostLine).u8(columnsAsStored).u8(linesFromZero).i16(elementSize)
            .ptr(positions).fn(callback).i32(callbackData);
    }
    CommandList &removeWatch(PositionArray *positions) { return op(EK_CMD_REMOVE_WATCH).ptr(positions); }
    CommandList &goToBytePosition(int16_t byteColumn, int32_t line) {
        return op(EK_CMD_GO_TO_BYTE_POSITION).i16(byteColumn).i32(line);
    }
    CommandList &windowLeftEdge() { return op(EK_CMD_WINDOW_LEFT_EDGE); }
    CommandList &windowRightEdge() { return op(EK_CMD_WINDOW_RIGHT_EDGE); }
    CommandList &centerLine() { return op(EK_CMD_CENTER_LINE); }
    // The then-part (thenCount records, normally ending with endNested) and the else-part
    // (elseCount records) follow this record.
    CommandList &ifCondition(uint8_t code, int16_t expected, uint8_t thenCount, uint8_t elseCount) {
        return op(EK_CMD_IF).u8(code).i16(expected).u8(thenCount).u8(elseCount);
    }
    // action 0: go to mark markId; otherwise set it (for 2 and 3: a block end).
    CommandList &mark(uint8_t markId, uint8_t action) {
        return op(EK_CMD_MARK).u8(static_cast<uint8_t>((action << 4) | (markId & 0x0f)));
    }
    // Movement class 0 to 3 (word characters, other characters, blanks, other than blanks).
    CommandList &move(uint8_t moveClass, bool forward, bool crossLines) {
        return op(EK_CMD_MOVE).u8(static_cast<uint8_t>((moveClass & 0x0f) | (forward ? 0x10 : 0) | (crossLines ? 0x20 : 0)));
    }
    CommandList &getMark(int32_t id, TextPos *position) { return op(EK_CMD_GET_MARK).i32(id).ptr(position); }
    CommandList &setMark(int32_t id, TextPos position) { return op(EK_CMD_SET_MARK).i32(id).pos(position); }
    CommandList &goToIndent() { return op(EK_CMD_GO_TO_INDENT); }
    CommandList &toggleCaseBlock() { return op(EK_CMD_TOGGLE_CASE_BLOCK); }
    CommandList &hostUndo(HostUndoFn callback, int32_t userData) { return op(EK_CMD_HOST_UNDO).fn(callback).i32(userData); }
    CommandList &typeText(const char *text) { return op(EK_CMD_TYPE_TEXT).ptr(text); }
    // buffer holds maxBytes + 1 bytes.
    CommandList &getLineText(TextPos visualPos, int16_t maxBytes, uint8_t *buffer) {
        return op(EK_CMD_GET_LINE_TEXT).pos(visualPos).i16(maxBytes).ptr(buffer);
    }
    CommandList &getBlockMode(uint8_t *mode) { return op(EK_CMD_GET_BLOCK_MODE).ptr(mode); }
    CommandList &getLineAttribute(int32_t line, int16_t *attribute) {
        return op(EK_CMD_GET_LINE_ATTRIBUTE).i32(line).ptr(attribute);
    }
    CommandList &setLineAttribute(int32_t line, int16_t value) { return op(EK_CMD_SET_LINE_ATTRIBUTE).i32(line).i16(value); }
    CommandList &getBookmark(uint8_t n, int32_t *markId) { return op(EK_CMD_GET_BOOKMARK).u8(n).ptr(markId); }
    CommandList &redrawLine(int32_t line) { return op(EK_CMD_REDRAW_LINE).i32(line); }
    CommandList &copyFromInstance(EditView *otherView) { return op(EK_CMD_COPY_FROM_INSTANCE).ptr(otherView); }
    CommandList &stopTags() { return op(EK_CMD_STOP_TAGS); }
    CommandList &getCursorPlace(uint8_t *place) { return op(EK_CMD_GET_CURSOR_PLACE).ptr(place); }
    CommandList &getLineLength(int32_t line, int16_t *length) { return op(EK_CMD_GET_LINE_LENGTH).i32(line).ptr(length); }
    CommandList &findInString(int16_t options, const char *subject, const char *text, int32_t *matchOffset,
                              int32_t *matchLength) {
        return op(EK_CMD_FIND_IN_STRING).i16(options).ptr(subject).ptr(text).ptr(matchOffset).ptr(matchLength);
    }
    CommandList &cursorToMatch(uint8_t toStart) { return op(EK_CMD_CURSOR_TO_MATCH).u8(toStart); }
    CommandList &clearMatch() { return op(EK_CMD_CLEAR_MATCH); }
    CommandList &test(uint8_t code, int16_t expected, uint8_t *outcome) {
        return op(EK_CMD_TEST).u8(code).i16(expected).ptr(outcome);
    }
    CommandList &goToMargin() { return op(EK_CMD_GO_TO_MARGIN); }
    CommandList &setClass(uint8_t commandClass) { return op(EK_CMD_SET_CLASS).u8(commandClass); }
    CommandList &tabDistance(uint8_t smart, uint8_t forward, int16_t *distance) {
        return op(EK_CMD_TAB_DISTANCE).u8(smart).u8(forward).ptr(distance);
    }
    CommandList &tabMove(uint8_t smart, uint8_t forward) { return op(EK_CMD_TAB_MOVE).u8(smart).u8(forward); }

private:
    CommandList &field(const void *value, size_t size, bool isPointer);

    std::vector<uint8_t> bytes_;
    std::vector<size_t> offsets_;
    size_t fill_ = 0;           // next field offset in bytes_
    size_t recordEnd_ = 0;      // end of the open record; fill_ == recordEnd_ when none is open
    size_t fill32_ = 0;         // the next field's offset in the documented layout
    uint32_t pointerMask_ = 0;  // pointers written into the open record
};

}  // namespace ekhost

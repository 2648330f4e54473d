// Typing and line editing: inserting and overwriting at the cursor, line breaks, indentation.
// Every keyboard edit goes through insertChars, splitLineAt and joinLineAt; no edit lets a line pass
// 1024 bytes or 1024 columns (a refused edit changes nothing and sends EK_NOTIFY_LINE_TOO_LONG once).
#pragma once

#include <cstddef>

#include "kernel/base.h"
#include "view/view.h"

// ---- positions and limits ---------------------------------------------------------------------

// The cursor in byte form, with the overhang of its visual column past the start of the byte it
// stands on (inside a tab) or past the end of the line.
struct CursorByte {
    TextPos pos;       // byte column; {0, 0} when the cursor line is not a line of the text
    int16_t overhang;  // 0 on the first column of a byte or on the line end
    bool inText;       // the cursor line is a line of the text
};
// Sets fixed mark 0 to the cursor's byte position and reads it back.
CursorByte cursorBytePosition(EditInstance *inst);

// The protect bit of a line's attribute: such a line cannot be edited from the keyboard.
constexpr int kProtectBit = 0x400;
// Whether the cursor line is a protected line of the text; lines beyond the text are not.
// The keyboard commands (and the stream insertion) answer 255 and change nothing then.
bool cursorLineProtected(EditInstance *inst);

// ---- primitives --------------------------------------------------------------------------------

// Inserts n copies of byte c at byte column byteCol of line; n = 0 does nothing. Logs an InsertUndo
// when the undo log records and is not replaying. Room is made before anything is logged, so a
// raise (EK_ERR_NO_MEMORY) leaves the text and the log as they were. No limit is checked here.
void insertChars(EditInstance *inst, int32_t line, int16_t byteCol, uint8_t c, int16_t n);
// Splits the line of p at byte column p.column with the view bookkeeping and keyword refresh; no
// undo record and no modified mark (callers add them).
void splitLineAt(EditInstance *inst, TextPos p);
// Joins the line after p.line onto it (p at the end of its line). Refused when the result would
// pass the longest line: notifies EK_NOTIFY_LINE_TOO_LONG and returns false with nothing changed.
// A joined-on last line without a line end leaves the joined line without one (the first line's own
// kind is then gone; LineBreakUndo keeps it for undo).
bool joinLineAt(EditInstance *inst, TextPos p);
// A line break at p logged as typing one logs it (a LineBreakUndo), without moving the cursor or
// the line's identity; raises EK_ERR_NO_MEMORY before any change.
void breakLineLogged(EditInstance *inst, TextPos p);
// The join at p, the end of a line that is not the last, logged as the delete key logs it;
// refused (notified) when the joined line would pass the longest line.
void joinLineLogged(EditInstance *inst, TextPos p);
// Exchanges the tags and attributes (not the line ends) of lines n and n + 1.
void swapLineIdentity(EditInstance *inst, int32_t n);
// With EK_OPT_SCROLL_PAST_END: appends the empty lines up to the cursor line (one AppendLinesUndo).
void fillToCursorLine(EditInstance *inst);

// ---- typing ------------------------------------------------------------------------------------

// Types byte c at the cursor in the current mode (CR and LF break the line); false when refused.
bool typeChar(EditInstance *inst, uint8_t c);
// typeChar with the key rules: auto-indent after CR, spaces for a tab without EK_OPT_REAL_TABS.
void typeKey(EditInstance *inst, uint8_t c);
// Delete: the byte under the cursor, or the line break at the end of a line (padding the line to
// the cursor first).
void deleteAtCursor(EditInstance *inst);
// Backspace, with the block typing rule and unindenting.
void backspace(EditInstance *inst);
// Replaces the w leading bytes of line by indentation reaching visual column visualCol (tabs and
// spaces with EK_OPT_TAB_INDENT and EK_OPT_REAL_TABS). A new indentation that would make the line
// too long is not made (notified); the old one is gone by then.
void reindentLine(EditInstance *inst, int32_t line, int16_t w, int16_t visualCol);
// The leave-line rule for the cursor line, run by every vertical move before it leaves the line:
// normalises its indentation and trims its trailing blanks where the options ask for it.
void leaveLine(EditInstance *inst);

// ---- undo kinds --------------------------------------------------------------------------------

#pragma pack(push, 1)
// n copies of one byte were inserted.
struct InsertUndo : CursorUndo {
    TextPos position;  // byte position of the first inserted byte
    uint8_t byte;
    int16_t count;
};
// One byte was replaced in place.
struct OverwriteUndo : CursorUndo {
    TextPos position;   // byte position of the byte
    uint8_t otherByte;  // the byte not in the text: the old one after the change
};
// A line was split in two or two lines were joined.
struct LineBreakUndo : CursorUndo {
    uint8_t isSplit;
    uint8_t movedIdentity;    // split only: the tag and attribute moved down with the content
    int32_t joinedTag;        // join only: the identity and line end of the line joined on
    uint8_t joinedLineEnd;    // bits 0-2 its kind; bits 3-5 the first line's kind (see joinLineAt)
    int16_t joinedAttribute;
    TextPos position;         // the line break: the end of the first line
};
// k empty lines were appended below the text.
struct AppendLinesUndo : UndoRecord {
    int32_t count;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(InsertUndo) == 21 && sizeof(OverwriteUndo) == 19 && sizeof(LineBreakUndo) == 27 &&
                  sizeof(AppendLinesUndo) == 10,
              "typing undo records");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // packed single inheritance: offsets are exact
static_assert(offsetof(InsertUndo, position) == 12 && offsetof(InsertUndo, byte) == 18 &&
                  offsetof(InsertUndo, count) == 19,
              "InsertUndo fields");
static_assert(offsetof(OverwriteUndo, position) == 12 && offsetof(OverwriteUndo, otherByte) == 18,
              "OverwriteUndo fields");
static_assert(offsetof(LineBreakUndo, isSplit) == 12 && offsetof(LineBreakUndo, movedIdentity) == 13 &&
                  offsetof(LineBreakUndo, joinedTag) == 14 && offsetof(LineBreakUndo, joinedLineEnd) == 18 &&
                  offsetof(LineBreakUndo, joinedAttribute) == 19 && offsetof(LineBreakUndo, position) == 21,
              "LineBreakUndo fields");
static_assert(offsetof(AppendLinesUndo, count) == 6, "AppendLinesUndo fields");
#pragma GCC diagnostic pop
#endif

void applyInsertUndo(uint8_t *record, EditInstance *inst, int op);
void applyOverwriteUndo(uint8_t *record, EditInstance *inst, int op);
void applyLineBreakUndo(uint8_t *record, EditInstance *inst, int op);
void applyAppendLinesUndo(uint8_t *record, EditInstance *inst, int op);

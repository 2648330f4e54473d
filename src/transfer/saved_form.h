// The saved form of a text: the bytes in which it, or a range of it, is handed back to the host,
// with the line-end table, the reader that delivers the form piece by piece, and reader seeking.
//
// The saved form of a range is, line by line, the line's bytes within the range and then its line
// end; the last line of a range that ends inside the text has none. A TextReader holds only an
// offset, a line and a byte column, so it stays valid across commands.
#pragma once

#include "kernel/base.h"

// The bytes written for each LineEndKind (EK_EOL_DEFAULT .. EK_EOL_NONE).
struct LineEndBytes {
    uint8_t length;
    uint8_t bytes[2];
};
inline constexpr LineEndBytes kLineEndTable[] = {
    {2, {13, 10}},  // EK_EOL_DEFAULT
    {1, {13, 0}},   // EK_EOL_CR
    {1, {10, 0}},   // EK_EOL_LF
    {2, {13, 10}},  // EK_EOL_CRLF
    {2, {10, 13}},  // EK_EOL_LFCR
    {0, {0, 0}},    // EK_EOL_NONE
};
static_assert(sizeof(kLineEndTable) / sizeof(kLineEndTable[0]) == EK_EOL_NONE + 1, "one row per kind");

// The end of every whole-text range: column 0 of a line past any text.
inline constexpr TextPos kTextEnd = {0, INT32_MAX};

// Fills buffer with at most capacity bytes of the saved form of the range that begins at the
// reader and ends at `end` (byte column, exclusive), and moves the reader past them. keepLineEnds
// writes each line's own line end, otherwise CR LF. Returns the count; 0 once the reader stands
// beyond the last line (the reader then stays). A reader column of the line's length + 1 means the
// first byte of a two-byte line end went out with the previous piece. Never delivers a byte past
// the bytes of a line, whatever the end column says, and leaves the buffer past the count as it was.
int16_t produceSavedForm(EditInstance *inst, TextReader *reader, uint8_t *buffer, int16_t capacity, TextPos end,
                         bool keepLineEnds);

// Moves the reader to a byte offset of the saved form of the whole text with each line's own line
// end: origin 0 from the start, 1 from the reader's offset, anything else the end. A target past
// the end leaves the reader just after the last byte, its offset the size of the saved form.
void seekReader(EditInstance *inst, TextReader *reader, int32_t offset, int16_t origin);

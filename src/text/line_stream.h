// Line streaming: cuts a byte stream into line records and writes them straight into the chunks
// of a store, either as the whole text or inserted at a position.
#pragma once

#include "kernel/base.h"
#include "text/line_store.h"

// A source of bytes in pieces: places at most capacity bytes (always EK_STREAM_PIECE) in buffer
// and returns how many; 0 or less is the end of the stream, whatever the reason.
using PieceReader = int16_t (*)(int16_t capacity, uint8_t *buffer, void *data);
// Takes one complete line, in stream order: its record header and its `length` bytes, which need
// not follow the header. May raise.
using LineSink = void (*)(void *data, const LineRecord *record, const uint8_t *bytes);

// Cuts the stream into lines: CR, LF, CR LF and LF CR end a line (a pair split between pieces
// still counts as one), a stream that ends after a line end has no empty line after it, and a
// last line without one has kind EK_EOL_NONE. Lines keep at most maxLineLength bytes; the rest
// is dropped and *lineCut set. A byte 26 that is the very last byte of the stream is removed and
// reported by the result; anywhere else it is text. Records reach the sink with tag 0, attribute
// 0 and state EK_STATE_UNKNOWN. An empty stream gives no line at all.
// Raises EK_ERR_NO_MEMORY before reading when the read or line buffer cannot be obtained; both are
// released on every exit, also when the reader or the sink raises.
bool readLines(TextStore *store, PieceReader read, void *readData, LineSink sink, void *sinkData,
               bool *lineCut);

// Streams lines into the store. whole: they become the whole text of a store that holds exactly
// one empty line. Otherwise they are inserted at p (byte form): the first line continues line
// p.line from p.column on, and the text after p follows the last line (on that line when the
// stream did not end with a line end). *start and *end tell where the inserted text lies; both
// are p when the stream was empty, which leaves the store unchanged. Returns the eofMark of
// readLines.
//
// Should the text after p not fit on the last line, or the first line not fit on line p.line,
// they stay separate lines and the range reported includes the line break that parts them.
//
// On EK_ERR_NO_MEMORY the lines delivered so far stay in the store, marks follow them, and the
// lookup cache is usable at once; the error is raised again. For a whole load *end is then the
// end of the last line delivered. For an insertion *start is p and *end the start of the text
// that followed p: deleting [*start, *end) gives back the text as it was.
bool streamIntoStore(TextStore *store, bool whole, TextPos p, PieceReader read, void *readData,
                     TextPos *start, TextPos *end, bool *lineCut);

// Bytes of the buffer in which readLines builds a record: the header and the longest line.
constexpr int16_t kLineBufferSize = static_cast<int16_t>(recordSize(EK_MAX_LINE_LENGTH));

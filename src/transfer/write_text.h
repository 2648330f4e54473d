// Saving: the whole text or the block written to a host write callback in pieces of at most 8192
// bytes, in stream form (the saved form) or column form (one CR LF line per line of a rectangle).
#pragma once

#include "kernel/base.h"

// Writes range to the host. Stream form (column false): the saved form from range.start to
// range.end (byte positions, end exclusive), then byte 26 when the text was loaded with an
// end-of-file mark and noEofMark is false. Column form: for each line the bytes between the
// visual columns range.start.column and range.end.column (inclusive), then CR LF; lines outside
// the text are not written. Returns 1 as soon as the host answers a write with a negative count
// (nothing more is written), else 0. Raises EK_ERR_NO_MEMORY when the staging buffer cannot be
// obtained; nothing in the instance changes either way.
uint8_t writeRange(EditInstance *inst, HostWriteFn write, int32_t userData, const BlockRange *range, bool column,
                   bool keepLineEnds, bool noEofMark);

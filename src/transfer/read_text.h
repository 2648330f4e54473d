// Reading host streams into the text: the adapter over the host's read callback and the
// operation behind loading the whole text and inserting a stream at the cursor.
#pragma once

#include "kernel/base.h"

#pragma pack(push, 1)
// Wraps a HostReadFn for the line cutter for one read; allocated for that read only.
struct StreamAdapter {
    HostReadFn read;
    int32_t userData;
    uint8_t failed;    // the host answered with a negative count
    uint8_t textMode;  // the singleByteText byte of the binding; double-byte text is read as bytes
    uint8_t ended;     // the host has answered 0 or less
    int32_t index;     // double-byte staging: unused while text is read as bytes
    int16_t count;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(StreamAdapter) == 17, "stream adapter");
#endif

// Streams the host's bytes into the text: whole replaces a text reset to one empty line;
// otherwise the stream is inserted at the cursor (in byte form; a cursor beyond the text inserts
// at the end of the last line). Afterwards the views are repainted (every row for a whole load,
// the inserted lines and the row shifts below them otherwise), line states are refreshed from
// *start.line and the cursor stands at *end. Returns whether the stream ended in an end-of-file
// mark, which was removed.
//
// Failures, after the views and states have been brought up to date: EK_ERR_HOST_READ when the
// host failed (what was read stays, the cursor is not moved); EK_ERR_NO_MEMORY from the
// adapter or from streaming, with *start and *end as streamIntoStore leaves them.
bool readIntoText(EditInstance *inst, bool whole, HostReadFn read, int32_t userData, TextPos *start, TextPos *end,
                  bool *lineCut);

// Obtains an adapter for read (raises EK_ERR_NO_MEMORY) and returns it; release it with
// releaseStreamAdapter. adapterRead is the line cutter's reader over it.
StreamAdapter *newStreamAdapter(EditInstance *inst, HostReadFn read, int32_t userData);
void releaseStreamAdapter(EditInstance *inst, StreamAdapter *adapter);
// The host's count as it is when 0 or more (at most the capacity); a negative count sets `failed`
// and reads as 0, the end of the stream.
int16_t adapterRead(int16_t capacity, uint8_t *buffer, void *adapter);

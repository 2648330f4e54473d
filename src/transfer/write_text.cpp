// Saving through the host's write callback, with one staging buffer for the whole command.
#include "transfer/write_text.h"

#include "command/handlers.h"
#include "edit/blocks.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "transfer/saved_form.h"

namespace {

// Upper limit of one piece: writeStream asks produceSavedForm for at most this many bytes, and
// writeColumns sends what is staged when the next line would not fit.
constexpr int16_t kStagingSize = EK_STREAM_PIECE;
constexpr uint8_t kEofByte = 26;

// Hands n staged bytes (1 to kStagingSize) to the host; false when it reports a failure.
bool hostTakes(HostWriteFn write, int32_t userData, const uint8_t *bytes, int n) {
    // An answer of 0 or more counts as success whatever n was; it is not compared with n and
    // nothing is resent.
    return write(static_cast<int16_t>(n), bytes, userData) >= 0;
}

// The reader carries the position from one piece to the next, so a line, or a two-byte line end,
// may be split between two host writes.
uint8_t writeStream(EditInstance *inst, HostWriteFn write, int32_t userData, const BlockRange *range,
                    bool keepLineEnds, bool noEofMark, uint8_t *staging) {
    TextReader reader{};
    reader.column = range->start.column;
    reader.line = range->start.line;
    for (;;) {
        const int16_t n = produceSavedForm(inst, &reader, staging, kStagingSize, range->end, keepLineEnds);
        if (n == 0) {
            // Reached only on a count of 0, so the mark follows the last text byte in a write of
            // its own.
            if (!noEofMark && inst->shared.hadEofMark != 0 && !hostTakes(write, userData, &kEofByte, 1)) return 1;
            return 0;
        }
        if (!hostTakes(write, userData, staging, n)) return 1;
        // Needed for a range ending inside the text: produceSavedForm answers 0 only beyond the
        // text's last line, so another call would deliver the line after the range.
        if (range->end.line < reader.line) return 0;
    }
}

uint8_t writeColumns(EditInstance *inst, HostWriteFn write, int32_t userData, const BlockRange *range,
                     uint8_t *staging) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = inst->shared.tabSettings;
    const int16_t startCol = range->start.column;
    // The block's last column is inclusive: columns 2 to 4 give 2 and 5 here, three columns wide.
    const int16_t endCol = static_cast<int16_t>(range->end.column + 1);  // exclusive
    int32_t lineLast = range->end.line;
    const int32_t lineCount = countLines(text);
    if (lineLast > lineCount) lineLast = lineCount;
    int staged = 0;
    for (int32_t n = range->start.line < 1 ? 1 : range->start.line; n <= lineLast; ++n) {
        const LineRef r = getLineRef(text, n);
        const int16_t c0 = byteAtColumn(r, startCol, tabs).byteCol;
        const int16_t c1 = byteAtColumn(r, endCol, tabs).byteCol;
        // A line that yields no bytes between the two columns still gets its CR LF, so the output
        // keeps one row per line.
        const int length = c1 > c0 ? c1 - c0 : 0;
        // The 2 is the CR LF: with 8000 bytes staged, a 190-byte slice fills the 8192 exactly,
        // while 191 sends the 8000 first.
        if (staged + length + 2 > kStagingSize) {
            if (!hostTakes(write, userData, staging, staged)) return 1;
            staged = 0;
        }
        std::memcpy(staging + staged, r.record->bytes() + c0, static_cast<size_t>(length));
        staged += length;
        staging[staged++] = kLineEndTable[EK_EOL_CRLF].bytes[0];
        staging[staged++] = kLineEndTable[EK_EOL_CRLF].bytes[1];
    }
    // With no line in range nothing is staged, and the host is not called at all.
    if (staged > 0 && !hostTakes(write, userData, staging, staged)) return 1;
    return 0;
}

// The fields common to opcodes 5 and 7: +2 HostWriteFn, +6 userData, +10 keepLineEnds.
HostWriteFn writeFnOf(const uint8_t *rec) { return reinterpret_cast<HostWriteFn>(argPtr(rec, 2)); }

}  // namespace

// Staging is released at a single point after both forms, so a new early return or raise in
// between would leak it. Column form ignores keepLineEnds and noEofMark.
uint8_t writeRange(EditInstance *inst, HostWriteFn write, int32_t userData, const BlockRange *range, bool column,
                   bool keepLineEnds, bool noEofMark) {
    auto *staging = static_cast<uint8_t *>(allocateOrRaise(inst->allocator, inst->errorContext, kStagingSize));
    if (staging == nullptr) return 0;  // refused without a frame: nothing written
    // Neither form raises: the host's answers are results, and reading lines needs no memory.
    const uint8_t result = column ? writeColumns(inst, write, userData, range, staging)
                                  : writeStream(inst, write, userData, range, keepLineEnds, noEofMark, staging);
    release(inst->allocator, staging, kStagingSize);
    return result;
}

void cmdSaveText(EditInstance *inst, uint8_t *rec) {
    BlockRange whole{};
    whole.start = makePos(1, 0);
    whole.end = kTextEnd;
    rec[1] = writeRange(inst, writeFnOf(rec), argI32(rec, 6), &whole, false, argU8(rec, 10) != 0, false);
}

void cmdSaveBlock(EditInstance *inst, uint8_t *rec) {
    BlockRange block;
    getBlock(inst, &block);
    if (!blockValid(inst, &block)) {
        // 2 tells the host there was no valid block, apart from writeRange's 0 and 1; the callback
        // is not called.
        rec[1] = 2;
        return;
    }
    blockExtent(inst, &block);
    const bool column = inst->shared.blockMode == EK_BLOCK_COLUMNS;
    rec[1] = writeRange(inst, writeFnOf(rec), argI32(rec, 6), &block, column, argU8(rec, 10) != 0, true);
}

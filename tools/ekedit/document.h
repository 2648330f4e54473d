// A document: one edit instance of the kernel, the ring of views onto it (one, or two when the
// window is split) with what was painted through each, and the host's knowledge about its file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classifier.h"
#include "ek_commands.h"
#include "ek_view.h"
#include "ekernel.h"
#include "file_io.h"
#include "row_planner.h"

namespace ekedit {

// Rows a view record has room for; taller terminals show this many rows.
constexpr int kViewCapacity = 1024;

// One cell of a painted row: the byte shown and its style (highlight and class).
struct Cell {
    uint8_t byte = ' ';
    uint8_t style = 0;
    bool operator==(const Cell &o) const { return byte == o.byte && style == o.style; }
};
using CellRow = std::vector<Cell>;

// One view with the rows painted through it.
struct ViewSlot {
    ViewSlot() : buffer(kViewCapacity, 80) {}
    ekhost::ViewBuffer buffer;
    PaintedWindow painted;
    std::vector<CellRow> cells;  // painted.rows rows of painted.cols cells
    EditView *view() { return buffer.get(); }
};

class Document {
public:
    // Creates the instance (null when the kernel refuses) with a first view.
    static std::unique_ptr<Document> create(KernelInterface *ki);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    KernelInterface *kernel() const { return ki_; }
    InstanceHandle handle() const { return handle_; }
    int viewCount() const { return static_cast<int>(slots_.size()); }
    ViewSlot &slot(int i) { return *slots_.at(static_cast<size_t>(i)); }
    int focusedIndex() const { return focused_; }
    ViewSlot &focusedSlot() { return slot(focused_); }
    EditView *focusedView() { return focusedSlot().view(); }

    // A second view of the same instance in the ring, starting where the focused one is; false when
    // there already are two.
    bool split();
    // Back to the focused view alone.
    void unsplit();
    void focusNext();
    // Forget everything painted: the next paint renders every row.
    void invalidatePaint();

    // Runs a list on the focused view (or view i). The change masks notified while it ran are in
    // notified().
    int16_t run(ekhost::CommandList &list);
    int16_t runOn(int i, ekhost::CommandList &list);
    int32_t notified() const { return notified_; }
    int32_t *notifiedWord() { return &notified_; }
    void clearNotified() { notified_ = 0; }

    bool modified() const { return (handle_->modifiedFlags & 1) != 0; }
    // Marks the text as saved (bit 0 of modifiedFlags, which the host owns).
    void markSaved() { handle_->modifiedFlags = static_cast<int16_t>(handle_->modifiedFlags & ~1); }
    bool insertMode() const { return (handle_->options & EK_OPT_INSERT) != 0; }
    void toggleInsert() { handle_->options ^= EK_OPT_INSERT; }

    // The file.
    std::string path;
    Language language = Language::plain;
    bool loadIncomplete = false;  // the text is not the whole file: ask before overwriting it
    bool savedHere = false;       // saved in this session: savedHash is what the file holds
    ContentHash savedHash;
    void *searchHandle = nullptr;  // the open search, ended before the instance goes

private:
    Document(KernelInterface *ki) : ki_(ki) {}
    void relinkRing();
    static void EK_CALL observe(int32_t userData, int32_t changeMask, InstanceHandle handle);

    KernelInterface *ki_;
    InstanceHandle handle_ = nullptr;
    std::vector<std::unique_ptr<ViewSlot>> slots_;
    int focused_ = 0;
    int32_t notified_ = 0;
    int32_t observerId_ = 0;
};

// The options this editor gives every document instance.
constexpr int32_t kDocumentOptions = EK_OPT_INSERT | EK_OPT_AUTO_INDENT | EK_OPT_REAL_TABS | EK_OPT_BLOCK_HIDDEN |
                                     EK_OPT_BACKSPACE_UNINDENT | EK_OPT_KEEP_TRAILING_BLANKS |
                                     EK_OPT_UNDO_MERGE_CLASS | EK_OPT_PERSISTENT_BLOCK | EK_OPT_FREE_CURSOR;

// The bracket pairs Ctrl-] moves between: () [] {} nested, /* */ not nested.
extern const BracketPair kBracketPairs[4];

}  // namespace ekedit

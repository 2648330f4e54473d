// Fuzzes command lists: the input becomes records of valid opcodes with their exact sizes, every
// pointer field pointing at a harness buffer of the right kind and size, run against an instance
// holding a text. After each list the structures are checked; at the end undoing everything must
// give back the text the log starts from and redoing everything the final text.
//
// Input: a header (chunk size, starting text, options and view fields, an allocation to fail), then
// lists of records until the input runs out.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_keywords.h"
#include "ek_view.h"
#include "ekernel.h"
#include "fuzz_input.h"
#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "undo/undo_log.h"

namespace {

using fuzzing::FuzzInput;

constexpr uint8_t kSizes32[EK_OPCODE_COUNT] = {EK_CMD_SIZES};
constexpr uint32_t kMasks[EK_OPCODE_COUNT] = {EK_CMD_POINTER_MASKS};
constexpr int kMaxRecords = 24;     // records of one list
constexpr int kMaxLists = 12;
constexpr int kPaddingEnds = 520;   // a conditional skips at most 511 records
constexpr int kMaxNesting = 3;

bool tracing() {
    static const bool on = std::getenv("FUZZ_TRACE") != nullptr;
    return on;
}

// ---- host callbacks (host code: globals are fine) ----------------------------------------------

// Sources a read callback delivers, chosen by its userData; the last ones fail part way.
struct Source {
    std::string bytes;
    int pieceSize;
    int failAtCall;  // 0: never
};
std::vector<Source> &sources() {
    static std::vector<Source> all;
    return all;
}
struct SourceState {
    size_t position = 0;
    int calls = 0;
};
std::vector<SourceState> &sourceStates() {
    static std::vector<SourceState> all;
    return all;
}

int16_t EK_CALL readSource(int16_t capacity, uint8_t *buffer, int32_t userData) {
    const size_t i = static_cast<uint32_t>(userData) % sources().size();
    const Source &s = sources()[i];
    SourceState &state = sourceStates()[i];
    state.calls += 1;
    if (s.failAtCall != 0 && state.calls >= s.failAtCall) return -1;
    size_t n = s.bytes.size() - state.position;
    if (n > static_cast<size_t>(s.pieceSize)) n = static_cast<size_t>(s.pieceSize);
    if (capacity < 0) capacity = 0;
    if (n > static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity);
    std::memcpy(buffer, s.bytes.data() + state.position, n);
    state.position += n;
    return static_cast<int16_t>(n);
}

long &writtenBytes() {
    static long n = 0;
    return n;
}
// userData with bit 0 set fails from its third call on.
int16_t EK_CALL writeSink(int16_t count, const uint8_t *bytes, int32_t userData) {
    static int calls = 0;
    if ((userData & 1) != 0 && ++calls >= 3) return -1;
    volatile uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);  // every byte readable
    writtenBytes() += count;
    return count;
}

// A keyword set for ids 1 and 2: every byte classed by the word it belongs to, through the
// kernel's lookup; a line holding '{' leaves state 1 until a line holding '}'.
void EK_CALL classify(uint8_t *classes, int16_t length, const uint8_t *text, uint8_t, KeywordSet *set) {
    int i = 0;
    while (i < length) {
        int j = i;
        while (j < length && (std::isalnum(text[j]) != 0 || text[j] == '_')) ++j;
        uint8_t wordClass = static_cast<uint8_t>(text[i] % 7);
        if (j > i) {
            wordClass = set->lookupKeyword(set, text + i, static_cast<int16_t>(j - i));
        } else {
            j = i + 1;
        }
        for (int k = i; k < j; ++k) classes[k] = wordClass;
        i = j;
    }
}
uint8_t EK_CALL braces(int16_t length, const uint8_t *text, uint8_t start) {
    uint8_t state = start;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '{') state = 1;
        if (text[i] == '}') state = 0;
    }
    return state;
}

void EK_CALL hostUndo(int32_t op, int32_t) { FUZZ_CHECK(op >= 0 && op <= 2, "host undo op %d", op); }
void EK_CALL watchChanged(void *, int32_t) {}
void EK_CALL observe(int32_t, int32_t mask, InstanceHandle) { FUZZ_CHECK((mask & ~0x7f) == 0, "mask %d", mask); }

// ---- harness memory that records point at -------------------------------------------------------

// A cell any output field fits in.
struct Cell {
    alignas(8) uint8_t bytes[64];
};

// Everything the records of one input point at; it lives until the instances are gone.
struct Arena {
    std::deque<Cell> cells;
    std::deque<std::vector<uint8_t>> blocks;  // exactly sized host records and strings
    std::deque<std::vector<uint8_t>> lists;   // nested command lists
    std::vector<void *> searchCells;          // every cell a search handle was stored in
    std::vector<PositionArray *> watchArrays;
    std::deque<TextReader> readers;

    void *cell() {
        cells.emplace_back();
        std::memset(cells.back().bytes, 0, sizeof(Cell));
        return cells.back().bytes;
    }
    uint8_t *block(size_t size) {
        blocks.emplace_back(size, 0);
        return blocks.back().data();
    }
    const char *string(FuzzInput &in, size_t max) {
        std::string s = in.bytes(max);
        uint8_t *b = block(s.size() + 1);
        std::memcpy(b, s.data(), s.size());
        return reinterpret_cast<const char *>(b);
    }
    TextReader *reader(FuzzInput &in) {
        readers.emplace_back();
        TextReader &r = readers.back();
        r.offset = 0;
        r.column = 0;
        r.line = 1;
        r.split = 0;
        if (in.u8() < 40) {  // a reader the host spoiled
            r.offset = static_cast<int32_t>(in.u32());
            r.column = static_cast<int16_t>(in.u16());
            r.line = static_cast<int32_t>(in.u32() % 100) - 10;
        }
        return &r;
    }
};

struct Harness;
void buildList(Harness &h, FuzzInput &in, std::vector<uint8_t> &out, int depth, bool *endsLog);

struct Harness {
    KernelInterface *ki = nullptr;
    std::unique_ptr<ekhost::ViewBuffer> view, otherView;
    EditView *v = nullptr;
    EditView *other = nullptr;
    Arena arena;
    std::vector<BracketPair> brackets;

    EditInstance *inst() const { return instanceOfView(v); }

    void check(EditView *view) const {
        EditInstance *i = instanceOfView(view);
        checkStore(&i->text);
        checkStore(&i->undoText);
        checkMarks(&i->text);
        checkMarks(&i->undoText);
        checkUndoLog(i);
        FUZZ_CHECK(countLines(&i->text) >= 1, "no line left");
        FUZZ_CHECK(i->errorContext->top == nullptr, "a frame outlived its command");
        FUZZ_CHECK(i->undoLog.replaying == 0, "the log stays replaying");
        const int column = view->cursor.column;
        const int32_t line = view->cursor.line;
        FUZZ_CHECK(column >= 1 && column <= EK_MAX_CURSOR_COLUMN && line >= 1, "cursor {%d, %d}", column,
                   static_cast<int>(line));
    }

    // The pointer a record's field at 32-bit offset off gets.
    void *pointerFor(uint8_t op, int off, FuzzInput &in, uint8_t *rec, int depth, bool *endsLog) {
        switch (op) {
        case EK_CMD_LOAD_TEXT:
        case EK_CMD_INSERT_STREAM:
            return reinterpret_cast<void *>(readSource);
        case EK_CMD_SAVE_TEXT:
        case EK_CMD_SAVE_BLOCK:
            return reinterpret_cast<void *>(writeSink);
        case EK_CMD_FIND_FIRST:
            if (off == 4) return const_cast<char *>(arena.string(in, 40));
            if (off == 8) {
                void *c = arena.cell();
                arena.searchCells.push_back(c);
                return c;
            }
            return arena.cell();
        case EK_CMD_FIND_NEXT:
        case EK_CMD_REPLACE:
        case EK_CMD_END_FIND:
            if (off == 2) {  // a cell of an earlier search, or one that never held any
                if (arena.searchCells.empty() || in.u8() < 30) return arena.cell();
                return arena.searchCells[in.below(static_cast<uint32_t>(arena.searchCells.size()))];
            }
            if (op == EK_CMD_REPLACE) return const_cast<char *>(arena.string(in, 60));
            return arena.cell();
        case EK_CMD_CALL_LIST: {
            arena.lists.emplace_back();
            std::vector<uint8_t> &nested = arena.lists.back();
            if (depth < kMaxNesting) buildList(*this, in, nested, depth + 1, endsLog);
            ekhost::CommandList end;
            end.endNested();
            for (int i = 0; i < kPaddingEnds; ++i) nested.insert(nested.end(), end.data(), end.data() + end.size());
            return nested.data();
        }
        case EK_CMD_SEEK_READER:
        case EK_CMD_READ_TEXT:
        case EK_CMD_BEGIN_READ:
            if (off == 2) return arena.reader(in);
            if (op == EK_CMD_READ_TEXT && off == 6) return arena.block(32768);  // any int16 capacity
            return arena.cell();
        case EK_CMD_TYPE_STRING:
        case EK_CMD_TYPE_TEXT:
            return const_cast<char *>(arena.string(in, 300));
        case EK_CMD_SET_TABS: {
            const int16_t count = static_cast<int16_t>(in.u8() < 200 ? in.below(40) : in.u16());
            const int16_t interval = static_cast<int16_t>(in.u8() < 220 ? 1 + in.below(12) : in.u16());
            const size_t size = count >= 0 ? static_cast<size_t>(EK_TAB_SETTINGS_SIZE(count)) : 4;
            uint8_t *b = arena.block(size);
            std::memcpy(b, &count, 2);
            std::memcpy(b + 2, &interval, 2);
            int16_t stop = 1;
            for (int i = 0; i < count && 4 + 2 * i + 2 <= static_cast<int>(size); ++i) {
                stop = static_cast<int16_t>(in.u8() < 230 ? stop + 1 + in.below(10) : in.u16());
                std::memcpy(b + 4 + 2 * i, &stop, 2);
            }
            return b;
        }
        case EK_CMD_GET_TAGS:
        case EK_CMD_SET_TAGS: {
            // The count field says how many elements the array holds: keep it to the harness array.
            const int fieldAt = EK_CMD_FIELD_OFFSET(kMasks[op], 6);
            int32_t count;
            std::memcpy(&count, rec + fieldAt, 4);
            count %= 257;
            std::memcpy(rec + fieldAt, &count, 4);
            uint8_t *b = arena.block(257 * 4);
            for (size_t i = 0; i < 257 * 4; ++i) b[i] = in.u8();
            return b;
        }
        case EK_CMD_ADD_WATCH:
            if (off == 10) {  // three elements, elementSize apart as the record says
                int16_t elementSize;
                std::memcpy(&elementSize, rec + EK_CMD_FIELD_OFFSET(kMasks[op], 8), 2);
                const size_t span = elementSize > 0 ? static_cast<size_t>(elementSize) : 0;
                uint8_t *b = arena.block(2 + 3 * span + sizeof(TextPos));
                const uint16_t n = 3;
                std::memcpy(b, &n, 2);
                for (size_t e = 0; e < 3; ++e) {
                    TextPos p;
                    p.column = static_cast<int16_t>(in.below(80));
                    p.line = static_cast<int32_t>(in.below(60));
                    if (span >= sizeof(TextPos)) std::memcpy(b + 2 + e * span, &p, sizeof p);
                }
                arena.watchArrays.push_back(reinterpret_cast<PositionArray *>(b));
                return b;
            }
            return in.flag() ? reinterpret_cast<void *>(watchChanged) : nullptr;
        case EK_CMD_REMOVE_WATCH:
            if (arena.watchArrays.empty() || in.u8() < 40) return arena.cell();
            return arena.watchArrays[in.below(static_cast<uint32_t>(arena.watchArrays.size()))];
        case EK_CMD_HOST_UNDO:
            return reinterpret_cast<void *>(hostUndo);
        case EK_CMD_GET_LINE_TEXT:
            return arena.block(32769);  // any int16 length + 1
        case EK_CMD_COPY_FROM_INSTANCE:
            return other;
        case EK_CMD_FIND_IN_STRING:
            if (off == 4) return const_cast<char *>(arena.string(in, 200));
            if (off == 8) return const_cast<char *>(arena.string(in, 40));
            return arena.cell();
        default:
            return arena.cell();  // an output cell
        }
    }
};

// Numbers near the text are far likelier to matter than random ones: most of the time a line,
// column or id field of these records is made small (the field at 32-bit offset off; the rest
// keep the input's bytes).
void shapeFields(uint8_t op, uint8_t *rec, FuzzInput &in) {
    auto put16 = [&](int off, int16_t v) { std::memcpy(rec + EK_CMD_FIELD_OFFSET(kMasks[op], off), &v, 2); };
    auto put32 = [&](int off, int32_t v) { std::memcpy(rec + EK_CMD_FIELD_OFFSET(kMasks[op], off), &v, 4); };
    if (in.u8() < 64) return;  // keep the raw numbers
    auto column = [&] { return static_cast<int16_t>(static_cast<int>(in.below(90)) - 3); };
    auto line = [&] { return static_cast<int32_t>(in.below(70)) - 2; };
    switch (op) {
    case EK_CMD_GO_TO_POSITION:
    case EK_CMD_GO_TO_BYTE_POSITION:
        put16(2, column());
        put32(4, line());
        break;
    case EK_CMD_GET_MARK:
        put32(2, static_cast<int32_t>(in.below(12)) - 1);
        break;
    case EK_CMD_SET_MARK:
        put32(2, static_cast<int32_t>(in.below(12)) - 1);
        put16(6, column());
        put32(8, line());
        break;
    case EK_CMD_GET_LINE_TEXT:
        put16(2, column());
        put32(4, line());
        put16(8, static_cast<int16_t>(static_cast<int>(in.below(60)) - 2));
        break;
    case EK_CMD_GET_LINE_TAG:
    case EK_CMD_GET_LINE_ATTRIBUTE:
    case EK_CMD_SET_LINE_ATTRIBUTE:
    case EK_CMD_GET_LINE_LENGTH:
    case EK_CMD_REDRAW_LINE:
    case EK_CMD_GO_TO_TAG:
        put32(2, line());
        break;
    case EK_CMD_GET_TAGS:
    case EK_CMD_SET_TAGS:
        put32(2, line());
        put32(6, static_cast<int32_t>(in.below(80)) - 4);
        break;
    case EK_CMD_SET_BOOKMARK:
    case EK_CMD_GO_TO_BOOKMARK:
        put16(2, static_cast<int16_t>(static_cast<int>(in.below(14)) - 2));
        break;
    case EK_CMD_INDENT_BLOCK:
        put16(2, static_cast<int16_t>(static_cast<int>(in.below(40)) - 20));
        break;
    case EK_CMD_SET_UNDO_LIMIT:
        put32(2, static_cast<int32_t>(in.below(300)) - 2);
        break;
    case EK_CMD_SET_BLOCK_MODE:
        rec[2] = static_cast<uint8_t>(in.below(5));
        break;
    case EK_CMD_SELECT_KEYWORD_SET:
        rec[2] = static_cast<uint8_t>(in.below(4));
        break;
    default:
        break;
    }
}

// Decodes records into out until an end record or the record limit; marks when a record empties
// or replaces the undo log, which the final undo cannot walk back over.
void buildList(Harness &h, FuzzInput &in, std::vector<uint8_t> &out, int depth, bool *endsLog) {
    const int records = 1 + static_cast<int>(in.below(kMaxRecords));
    for (int k = 0; k < records && !in.empty(); ++k) {
        const uint8_t op = static_cast<uint8_t>(in.below(EK_OPCODE_COUNT));
        const bool logEnding = op == EK_CMD_LOAD_TEXT || op == EK_CMD_RESET || op == EK_CMD_SET_UNDO_LIMIT;
        if (logEnding) *endsLog = true;
        const uint32_t mask = kMasks[op];
        const size_t size = static_cast<size_t>(EK_CMD_RECORD_SIZE(mask, kSizes32[op]));
        const size_t at = out.size();
        out.resize(at + size, 0);
        out[at] = op;
        // Plain fields first, from the input, so that pointer fields can size their buffers.
        for (int off = 2; off < kSizes32[op]; ++off) {
            if ((mask >> off & 1u) != 0) {
                off += 3;
                continue;
            }
            out[at + static_cast<size_t>(EK_CMD_FIELD_OFFSET(mask, off))] = in.u8();
        }
        shapeFields(op, out.data() + at, in);
        for (int off = 2; off < kSizes32[op]; ++off) {
            if ((mask >> off & 1u) == 0) continue;
            void *p = h.pointerFor(op, off, in, out.data() + at, depth, endsLog);
            std::memcpy(out.data() + at + static_cast<size_t>(EK_CMD_FIELD_OFFSET(mask, off)), &p, sizeof p);
            off += 3;
        }
        if (tracing()) {  // FUZZ_TRACE=1 prints the lists an input decodes to
            std::fprintf(stderr, "%*s%d:", 2 * depth, "", op);
            for (size_t i = 2; i < size; ++i) std::fprintf(stderr, " %02x", out[at + i]);
            std::fprintf(stderr, "\n");
        }
        if (op == EK_CMD_END || op == EK_CMD_END_NESTED || logEnding) return;  // nothing runs after a log ends
    }
}

// A text for an instance to start from, picked by the input.
std::string startingText(FuzzInput &in) {
    switch (in.below(4)) {
    case 0:
        return "";
    case 1:
        return "one\r\n\ttwo  three\r\n  four\r\n\r\nfive six seven";
    case 2: {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "line " + std::to_string(i) + (i % 7 == 0 ? "\t{x}" : " (y)") + "\r\n";
        return s;
    }
    default:
        return in.bytes(400);
    }
}

void load(Harness &h, EditView *view, const std::string &text) {
    sources()[0].bytes = text;
    sourceStates()[0] = SourceState{};
    ekhost::CommandList l;
    l.loadText(readSource, 0).end();
    l.run(h.ki, view);
}

void unlock(Harness &h, EditView *view) {
    while (view->handle->lockCount > 0) {
        ekhost::CommandList l;
        l.endRead().end();
        l.run(h.ki, view);
    }
}

// Walks the log to one end; every step must be accepted.
void walk(Harness &h, bool undo) {
    for (int guard = 0; guard < 100000; ++guard) {
        if ((undo ? h.v->handle->canUndo : h.v->handle->canRedo) == 0) return;
        ekhost::CommandList l;
        undo ? l.undo() : l.redo();
        l.end();
        const int16_t status = l.run(h.ki, h.v);
        h.check(h.v);
        FUZZ_CHECK((status & 0xff) == 0, "%s failed with status %d", undo ? "undo" : "redo", status);
    }
    FUZZ_CHECK(false, "the log never ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ekhost::resetHeap();
    sources().assign({{"", 8192, 0},
                      {"alpha\r\nbeta\tgamma\r\n" + std::string(1100, 'w') + "\r\nend\x1a", 97, 0},
                      {"x\ny\rz\n\r\r\n", 3, 0},
                      {std::string(20000, 'q'), 8192, 0},
                      {"fails\r\nafter\r\nthe second piece\r\n", 5, 3}});
    sourceStates().assign(sources().size(), SourceState{});
    writtenBytes() = 0;
    Harness h;
    h.ki = ekhost::bindKernel(EK_INIT);
    if (h.ki == nullptr) return 0;
    ekhost::KeywordGroups groups;
    groups.add({"line", "one", "two", "if", "x"}, 5).add({"FIVE", "SIX", "Y"}, 6, false);
    h.ki->defineKeywordSet(nullptr, braces, classify, groups.data(), groups.count(), 1, h.ki);
    h.ki->defineKeywordSet(nullptr, nullptr, classify, groups.data(), groups.count(), 2, h.ki);

    const int16_t chunkSize = in.flag() ? 0 : static_cast<int16_t>(in.u16());  // any int16: raised to 1044
    const int32_t height = static_cast<int32_t>(in.below(40));
    const int16_t width = static_cast<int16_t>(in.u8() < 200 ? 1 + in.below(120) : in.u16());
    h.view = std::make_unique<ekhost::ViewBuffer>(height, width);
    h.otherView = std::make_unique<ekhost::ViewBuffer>(25);
    h.v = h.view->get();
    h.other = h.otherView->get();
    if (h.ki->createInstance(chunkSize, h.v, h.ki) != 1 || h.ki->createInstance(0, h.other, h.ki) != 1) {
        std::abort();  // no fault is injected yet: creation must work
    }
    InstanceHandle hd = h.v->handle;
    for (int i = 0; i < 3; ++i) {
        hd->observers[i].mask = static_cast<int16_t>(0xffff);
        hd->observers[i].callback = observe;
        hd->observers[i].userData = i;
    }
    h.brackets = {{1, 1, 0, '(', 0, 0, ')'}, {0, 0, 0, '[', 0, 0, ']'}, {2, 1, 1, '/', '*', '*', '/'}};
    hd->bracketPairs = h.brackets.data();
    hd->bracketPairCount = static_cast<int16_t>(h.brackets.size());

    load(h, h.v, startingText(in));
    load(h, h.other, "other instance\r\nwith\ta block\r\nof three lines");
    {
        ekhost::CommandList l;
        l.setMark(2, TextPos{2, 1}).setMark(3, TextPos{4, 3}).showBlock().end();
        l.run(h.ki, h.other);
        h.other->handle->blockMode = static_cast<uint8_t>(in.below(4));
    }
    // What a host may write into the shared part and the view between lists.
    if (in.flag()) hd->options ^= static_cast<int32_t>(in.u32());
    if (in.u8() < 30) hd->rightMargin = static_cast<int16_t>(in.u16());
    if (in.u8() < 30) {
        h.v->cursor.column = static_cast<int16_t>(in.u16());
        h.v->cursor.line = static_cast<int32_t>(in.u32() % 200) - 20;
        h.v->topLine = static_cast<int32_t>(in.u32() % 200) - 20;
        h.v->leftColumn = static_cast<int16_t>(in.u16());
    }
    if (in.u8() < 20) {  // block corners and mode written into the shared part
        hd->blockMode = static_cast<uint8_t>(in.u8() < 200 ? in.below(4) : in.u8());
        for (int corner = 0; corner < 2; ++corner) {
            TextPos p;
            p.column = static_cast<int16_t>(in.u8() < 200 ? static_cast<int>(in.below(90)) - 3 : in.u16());
            p.line = static_cast<int32_t>(in.below(80)) - 5;
            hd->columnBlock[corner] = p;
        }
    }
    long failAt = 0;
    ekhost::FailMode failMode = ekhost::FailMode::once;
    if (in.u8() < 25) {
        failAt = 1 + static_cast<long>(in.below(200));
        failMode = in.flag() ? ekhost::FailMode::once : ekhost::FailMode::fromThen;
    }

    if (tracing())
        std::fprintf(stderr, "chunk %d, height %d, width %d, options %#x, block mode %d, fail %ld %s, text \"%s\"\n",
                     chunkSize, static_cast<int>(height), width, static_cast<unsigned>(hd->options), hd->blockMode,
                     failAt, failMode == ekhost::FailMode::once ? "once" : "from then on",
                     fuzzing::savedText(h.ki, h.v).substr(0, 60).c_str());
    std::string baseline = fuzzing::savedText(h.ki, h.v);  // the text the log starts from
    bool restorable = true;
    if (failAt > 0) ekhost::failAllocation(failAt, failMode);
    for (int n = 0; n < kMaxLists && !in.empty(); ++n) {
        std::vector<uint8_t> list;
        bool endsLog = false;
        buildList(h, in, list, 0, &endsLog);
        ekhost::CommandList end;
        end.end();
        for (int i = 0; i < kPaddingEnds; ++i) list.insert(list.end(), end.data(), end.data() + end.size());
        if (tracing())
            std::fprintf(stderr, "list %d, cursor {%d, %d}\n", n, h.v->cursor.column, static_cast<int>(h.v->cursor.line));
        const std::string before = (hd->options & EK_OPT_LIST_NO_UNDO) != 0 ? fuzzing::savedText(h.ki, h.v) : "";
        const int16_t status = h.ki->runCommands(list.data(), h.v);
        if (tracing())
            std::fprintf(stderr, "status %d, cursor {%d, %d}, %d lines\n", status, h.v->cursor.column,
                         static_cast<int>(h.v->cursor.line), static_cast<int>(hd->lineCount));
        FUZZ_CHECK((status & EK_STATUS_END_UNKNOWN) == 0, "an unknown opcode in a list of known ones");
        FUZZ_CHECK((status & EK_STATUS_FAILED) == 0, "a command failed with a code other than no memory");
        h.check(h.v);
        h.check(h.other);
        // A change made without its records leaves the log describing another text.
        if ((hd->options & EK_OPT_LIST_NO_UNDO) != 0 && fuzzing::savedText(h.ki, h.v) != before) restorable = false;
        if (hd->undoLimit <= 0) restorable = false;
        if (endsLog) {
            // A load, reset or limit changed what the log reaches back to: known again only when
            // it is empty now.
            restorable = false;
            if (hd->canUndo == 0 && hd->canRedo == 0 && hd->undoLimit > 0 && hd->lockCount == 0) {
                baseline = fuzzing::savedText(h.ki, h.v);
                restorable = (hd->options & EK_OPT_LIST_NO_UNDO) == 0;
            }
        }
    }
    ekhost::stopFailing();
    if (failAt > 0 && ekhost::failedAllocations() > 0) restorable = false;
    hd->options &= ~EK_OPT_LIST_NO_UNDO;
    unlock(h, h.v);

    // Every line renders.
    std::vector<uint8_t> chars(2048);
    std::vector<DisplayRun> runs(1100);
    DisplayLine d{};
    d.textBuffer = chars.data();
    d.textBufferSize = static_cast<int16_t>(chars.size());
    d.runs = runs.data();
    d.runCapacity = static_cast<int16_t>(runs.size());
    h.ki->prepareDisplay(0, &d, h.v);
    for (int32_t line = 0; line <= hd->lineCount + 1; ++line) h.ki->getDisplayLine(&d, line, h.v);
    // and into buffers too small for most lines, sized exactly so that a write past them shows
    const int16_t small = static_cast<int16_t>(1 + in.below(12)), fewRuns = static_cast<int16_t>(1 + in.below(4));
    std::vector<uint8_t> smallChars(static_cast<size_t>(small));
    std::vector<DisplayRun> smallRuns(static_cast<size_t>(fewRuns));
    d.textBuffer = smallChars.data();
    d.textBufferSize = small;
    d.runs = smallRuns.data();
    d.runCapacity = fewRuns;
    for (int32_t line = 0; line <= hd->lineCount + 1; ++line) h.ki->getDisplayLine(&d, line, h.v);

    // Undo to the start of the log, redo to its end, twice: the same two texts each time, the start
    // being the text the log began with, the end the final text when the session ended there.
    const std::string final = fuzzing::savedText(h.ki, h.v);
    const bool atEnd = hd->canRedo == 0;
    if (hd->undoLimit > 0) {
        walk(h, true);
        const std::string start = fuzzing::savedText(h.ki, h.v);
        if (restorable) FUZZ_CHECK(start == baseline, "undo does not give the start back");
        walk(h, false);
        const std::string end = fuzzing::savedText(h.ki, h.v);
        if (atEnd) FUZZ_CHECK(end == final, "redo does not give the final text back:\n%s\n%s", final.c_str(), end.c_str());
        walk(h, true);
        FUZZ_CHECK(fuzzing::savedText(h.ki, h.v) == start, "a second undo walk ends elsewhere");
        walk(h, false);
        FUZZ_CHECK(fuzzing::savedText(h.ki, h.v) == end, "a second redo walk ends elsewhere");
    }

    for (void *cell : h.arena.searchCells) {  // the host ends its searches
        ekhost::CommandList l;
        l.endFind(static_cast<void **>(cell)).end();
        l.run(h.ki, h.v);
    }
    unlock(h, h.other);
    FUZZ_CHECK(h.ki->releaseInstance(h.v->handle) == 1, "release refused");
    FUZZ_CHECK(h.ki->releaseInstance(h.other->handle) == 1, "release refused");
    ekhost::releaseKernel(h.ki);
    FUZZ_CHECK(ekhost::outstandingBlocks() == 0, "leak: %s", ekhost::leakReport().c_str());
    return 0;
}

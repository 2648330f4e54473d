// A bare instance with blanks, tab stops and one view, for the tests of marks, columns and the
// line editing primitives; lines are laid into chunks directly so that no primitive builds its
// own test input.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "text/marks.h"

inline bool operator==(const BlockRange &a, const BlockRange &b) {
    return a.isColumn == b.isColumn && a.start == b.start && a.end == b.end;
}
inline void PrintTo(const TextPos &p, std::ostream *os) { *os << "{" << p.column << ", " << p.line << "}"; }
inline void PrintTo(const BlockRange &r, std::ostream *os) {
    *os << (r.isColumn ? "visual " : "bytes ");
    PrintTo(r.start, os);
    *os << "..";
    PrintTo(r.end, os);
}

// A packed field as a value: the assertion macros bind references, which packed fields do not allow.
template <class T> T got(T value) { return value; }

// {column, line}, in the order the positions are written everywhere.
inline TextPos pos(int column, int32_t line) { return makePos(line, static_cast<int16_t>(column)); }

struct EditTest : StoreTest {
    static uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

    void SetUp() override {
        StoreTest::SetUp();
        ki.hostIsBlank = isBlank;
        setTabs({}, 8);
        std::memset(viewBytes, 0, sizeof viewBytes);
        view()->handle = &inst.shared;
        view()->prevView = view()->nextView = view();
        view()->height = 1;
        view()->cursor = pos(1, 1);
        inst.shared.currentView = view();
    }

    EditView *view() { return reinterpret_cast<EditView *>(viewBytes); }

    // Explicit stops, then every `interval` columns.
    void setTabs(const std::vector<int16_t> &stops, int16_t interval) {
        tabBytes.assign(static_cast<size_t>(EK_TAB_SETTINGS_SIZE(stops.size())), 0);
        auto *t = reinterpret_cast<TabSettings *>(tabBytes.data());
        t->count = static_cast<int16_t>(stops.size());
        t->interval = interval;
        for (size_t i = 0; i < stops.size(); ++i) storeField<int16_t>(tabBytes.data() + 4 + 2 * i, stops[i]);
        inst.shared.tabSettings = t;
    }
    const TabSettings *tabs() const { return inst.shared.tabSettings; }

    // Replaces the lines of s with `text` in chunks of at most `perChunk` lines; every line gets
    // EK_EOL_DEFAULT but the last, which gets lastEnd.
    void load(TextStore *s, const std::vector<std::string> &text, int perChunk = 1000, int lastEnd = EK_EOL_NONE) {
        const int16_t size = s->chunkSize;
        clearStore(s);
        s->chunkSize = size;
        for (size_t i = 0; i < text.size(); ++i) {
            if (i % static_cast<size_t>(perChunk) == 0) {
                locateChunk(s, INT32_MAX);
                Chunk *c = insertChunkAfter(s);
                ASSERT_NE(c, nullptr);
                s->cacheChunk = c;
                s->cacheFirstLine = static_cast<int32_t>(i) + 1;
            }
            Chunk *c = s->cacheChunk;
            const int length = static_cast<int>(text[i].size());
            ASSERT_LE(c->usedEnd - c->buffer + recordSize(length), +s->chunkSize) << "line " << i + 1;
            auto *r = reinterpret_cast<LineRecord *>(c->usedEnd);
            std::memset(r, 0, LineRecord::kLineHeader);
            r->length = static_cast<int16_t>(length);
            r->setLineEnd(i + 1 == text.size() ? lastEnd : EK_EOL_DEFAULT);
            r->state = EK_STATE_UNKNOWN;
            std::memcpy(r->bytes(), text[i].data(), text[i].size());
            c->usedEnd += recordSize(length);
            c->lines += 1;
        }
        s->totalLines = -1;
        resetLookupCache(s);
    }

    static std::vector<std::string> linesOf(TextStore *s) {
        std::vector<std::string> out;
        const int32_t n = countLines(s);
        for (int32_t i = 1; i <= n; ++i) {
            const LineRecord *r = getLine(s, i);
            out.emplace_back(reinterpret_cast<const char *>(r->bytes()), static_cast<size_t>(r->length));
        }
        return out;
    }

    static void check(const TextStore *s) {
        checkStore(s);
        checkMarks(s);
    }

    alignas(8) uint8_t viewBytes[64];
    static_assert(EK_VIEW_SIZE(1) <= sizeof(viewBytes), "one-row view");
    std::vector<uint8_t> tabBytes;
};

// A view test with keyword set 1 defined by a brace language: '{' opens a comment that '}' closes,
// so a line's end state is 1 inside an open comment. The callbacks log what the kernel asks.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kernel/keyword_sets.h"
#include "text/line_store.h"
#include "view/line_states.h"
#include "view/view_fixture.h"

namespace kwtest {

constexpr uint8_t kBraceSet = 1;
constexpr uint8_t kCommentClass = 9;

// The callbacks take no user data, so what they see is file-wide.
inline std::vector<std::string> gScanned;         // the lines end-state was asked for, in order
inline std::vector<int> gClassifiedStates;        // start state of every classifier call
inline std::array<uint8_t, 256> gClassOf{};       // class of a byte outside a comment

inline uint8_t braceStep(uint8_t state, uint8_t byte) {
    if (byte == '{') return 1;
    if (byte == '}') return 0;
    return state;
}
inline uint8_t EK_CALL braceEndState(int16_t length, const uint8_t *text, uint8_t state) {
    gScanned.emplace_back(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
    for (int16_t i = 0; i < length; ++i) state = braceStep(state, text[i]);
    return state;
}
// Bytes inside a comment (the braces included) get kCommentClass, the others gClassOf.
inline void EK_CALL braceClassifier(uint8_t *classes, int16_t length, const uint8_t *text, uint8_t state,
                                    KeywordSet *) {
    gClassifiedStates.push_back(state);
    for (int16_t i = 0; i < length; ++i) {
        const uint8_t after = braceStep(state, text[i]);
        classes[i] = (state == 1 || after == 1 || text[i] == '}') ? kCommentClass : gClassOf[text[i]];
        state = after;
    }
}

class KeywordTest : public viewtest::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        gScanned.clear();
        gClassifiedStates.clear();
        gClassOf.fill(1);
        ASSERT_NE(defineKeywordSetEntry(nullptr, braceEndState, braceClassifier, nullptr, 0, kBraceSet, &ki),
                  nullptr);
    }

    // The text, with lineCount as the interpreter leaves it after a list.
    void setLines(const std::vector<std::string> &lines) {
        setText(lines);
        inst->shared.lineCount = countLines(&inst->text);
    }
    void setNumberedLines(int n) {
        std::vector<std::string> lines;
        for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
        setLines(lines);
    }
    void select(uint8_t id) { run(viewtest::Command(EK_CMD_SELECT_KEYWORD_SET).u8(id)); }
    // Selects the brace set and brings every state up to date, then forgets what that touched.
    void selectValidTo(int32_t validTo) {
        select(0);  // a set selected before would make the selection a no-op
        select(kBraceSet);
        scanLineStates(inst, inst->shared.statesValidTo, 0, validTo);
        inst->shared.statesValidTo = validTo;
        forget();
    }
    void forget() {
        gScanned.clear();
        gClassifiedStates.clear();
        for (int r = 0; r < view->height; ++r) row(view, r) = RowState{0, 0};
    }
    // Overwrites the start of line n in place (the length stays), as an edit would.
    void overwrite(int32_t n, const std::string &bytes) {
        LineRecord *r = getLine(&inst->text, n);
        ASSERT_LE(bytes.size(), static_cast<size_t>(r->length));
        std::memcpy(r->bytes(), bytes.data(), bytes.size());
    }
    uint8_t stateOf(int32_t n) { return getLine(&inst->text, n)->state; }
    // The lines of the current view whose rows are dirty.
    std::vector<int32_t> dirtyLines() {
        std::vector<int32_t> lines;
        for (int r = 0; r < view->height; ++r)
            if (row(view, r).dirtyColumn != 0) lines.push_back(view->shownTopLine + r);
        return lines;
    }
    static std::vector<std::string> numbered(int32_t first, int32_t last) {
        std::vector<std::string> lines;
        for (int32_t i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
        return lines;
    }
    static std::vector<int32_t> range(int32_t first, int32_t last) {
        std::vector<int32_t> v;
        for (int32_t i = first; i <= last; ++i) v.push_back(i);
        return v;
    }
};

}  // namespace kwtest

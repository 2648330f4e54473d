// Bracket matching through the binary interface: where the scan starts next to a delimiter of two
// bytes, and which side is the target when the command, not the side, gives the direction.
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

class Brackets : public EditingTest {};

TEST_F(Brackets, TheScanStartsNextToTheCursorAndTheDirectionPicksTheTarget) {
    struct Case {
        BracketPair pair;
        std::vector<std::string> text;
        std::pair<int, int32_t> from;  // visual
        uint8_t forward, nesting;
        std::pair<int, int32_t> to;
    };
    const BracketPair comment{1, 1, 1, '/', '*', '*', '/'};
    const BracketPair parens{1, 0, 0, '(', 0, 0, ')'};  // the command's byte decides
    const Case cases[] = {
        // Forward, the first candidate is the byte after the cursor: the * of the opening itself.
        {comment, {"/*/"}, {1, 1}, 1, 0, {2, 1}},
        // Backward from the last byte of */, the first candidate is the byte before its first byte.
        {comment, {"/**/"}, {4, 1}, 0, 0, {1, 1}},
        {comment, {"/*", "*/"}, {2, 2}, 0, 0, {1, 1}},
        // Going backward the target is the opening bracket, whichever side the cursor is on.
        {parens, {"((a))"}, {2, 1}, 0, 0, {1, 1}},
        {parens, {"((a))"}, {5, 1}, 1, 0, {5, 1}},  // forward from the last ): nothing after it
        {parens, {"((a))"}, {4, 1}, 1, 0, {5, 1}},  // forward from a ): the next ) closes
        {parens, {"(a)", "", "x", "(b)"}, {3, 4}, 0, 0, {1, 4}},
        {parens, {"(a", "", "x", "b)"}, {2, 4}, 0, 0, {1, 1}},  // lines up, empty ones skipped
        {parens, {"\t(a)"}, {4, 1}, 1, 0, {4, 1}},   // on the tab: no delimiter
        {parens, {"\t(a)"}, {9, 1}, 1, 0, {11, 1}},  // visual columns both ways
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.front() << " from column " << c.from.first);
        load(c.text);
        h->bracketPairs = &c.pair;
        h->bracketPairCount = 1;
        goTo(static_cast<int16_t>(c.from.first), c.from.second);
        CommandList l;
        l.matchBracket(c.forward, c.nesting).end();
        runOk(l);
        EXPECT_EQ(cursor(), c.to);
        h->bracketPairs = nullptr;
        h->bracketPairCount = 0;
    }
}

}  // namespace

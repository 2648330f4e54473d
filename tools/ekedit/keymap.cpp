// The key bindings of the editor, as command lists built with the host library's builder.
#include "keymap.h"

#include <curses.h>

#include <utility>

namespace ekedit {

namespace {

using ekhost::CommandList;

// A movement: the commands that move the cursor for one key.
enum class Move {
    charLeft,
    charRight,
    lineUp,
    lineDown,
    lineStart,
    lineEnd,
    pageUp,
    pageDown,
    textStart,
    textEnd,
    wordLeft,
    wordRight,
};

void appendMove(Move m, CommandList &l) {
    switch (m) {
    case Move::charLeft: l.charLeft(); break;
    case Move::charRight: l.charRight(); break;
    case Move::lineUp: l.lineUp(); break;
    case Move::lineDown: l.lineDown(); break;
    case Move::lineStart: l.lineStart(); break;
    case Move::lineEnd: l.lineEnd(); break;
    case Move::pageUp: l.pageUp(); break;
    case Move::pageDown: l.pageDown(); break;
    case Move::textStart: l.textStart(); break;
    case Move::textEnd: l.textEnd(); break;
    // Start of the previous word: back over what is not a word, then over the word (to the end of
    // the line above when at a line start).
    case Move::wordLeft: l.move(1, false, false).move(0, false, true); break;
    // Start of the next word: over the rest of this word (to the next line at a line end), then
    // over what is not a word.
    case Move::wordRight: l.move(0, true, true).move(1, true, false); break;
    }
}

// Which movement a key is, and whether it extends the block.
bool movementOf(int key, Move *m, bool *extend) {
    struct Binding {
        int key;
        Move move;
        bool extend;
    };
    static const Binding bindings[] = {
        {KEY_LEFT, Move::charLeft, false},        {KEY_RIGHT, Move::charRight, false},
        {KEY_UP, Move::lineUp, false},            {KEY_DOWN, Move::lineDown, false},
        {KEY_HOME, Move::lineStart, false},       {KEY_END, Move::lineEnd, false},
        {KEY_PPAGE, Move::pageUp, false},         {KEY_NPAGE, Move::pageDown, false},
        {kKeyCtrlHome, Move::textStart, false},   {kKeyCtrlEnd, Move::textEnd, false},
        {kKeyCtrlLeft, Move::wordLeft, false},    {kKeyCtrlRight, Move::wordRight, false},
        {KEY_SLEFT, Move::charLeft, true},        {KEY_SRIGHT, Move::charRight, true},
        {KEY_SR, Move::lineUp, true},             {KEY_SF, Move::lineDown, true},
        {kKeyShiftUp, Move::lineUp, true},        {kKeyShiftDown, Move::lineDown, true},
        {KEY_SHOME, Move::lineStart, true},       {KEY_SEND, Move::lineEnd, true},
        {KEY_SPREVIOUS, Move::pageUp, true},      {KEY_SNEXT, Move::pageDown, true},
        {kKeyCtrlShiftHome, Move::textStart, true}, {kKeyCtrlShiftEnd, Move::textEnd, true},
        {kKeyCtrlShiftLeft, Move::wordLeft, true},  {kKeyCtrlShiftRight, Move::wordRight, true},
    };
    for (const Binding &b : bindings)
        if (b.key == key) {
            *m = b.move;
            *extend = b.extend;
            return true;
        }
    return false;
}

struct ActionBinding {
    int key;
    Action action;
};

const ActionBinding kActions[] = {
    {KEY_IC, Action::insertToggle},     {ctrlKey('s'), Action::save},     {ctrlKey('q'), Action::quit},
    {ctrlKey('f'), Action::find},       {KEY_F(3), Action::findNext},     {ctrlKey('r'), Action::replace},
    {ctrlKey('g'), Action::goToLine},   {KEY_F(2), Action::split},        {ctrlKey('w'), Action::otherView},
    {ctrlKey('n'), Action::nextFile},   {KEY_F(5), Action::nextFile},     {ctrlKey('p'), Action::previousFile},
    {ctrlKey('c'), Action::copy},       {ctrlKey('x'), Action::cut},      {ctrlKey('v'), Action::paste},
    {ctrlKey('k'), Action::setBookmark}, {ctrlKey('b'), Action::goToBookmark}, {KEY_F(1), Action::help},
    {ctrlKey('l'), Action::redraw},     {KEY_RESIZE, Action::redraw},
};

// Bytes that are typed as they are: printable ASCII and the printable upper half of Latin-1.
bool typedByte(int key) { return (key >= 0x20 && key < 0x7f) || (key >= 0xa0 && key <= 0xff); }

}  // namespace

Action mapKey(int key, const KeyContext &context, CommandList &result) {
    for (const ActionBinding &b : kActions)
        if (b.key == key) return b.action;
    CommandList out;

    Move m;
    bool extend;
    if (movementOf(key, &m, &extend)) {
        out.beginUndoStep();
        if (extend) {
            out.beginExtend();
            appendMove(m, out);
            out.extendToCursor().showBlock();
        } else {
            appendMove(m, out);
        }
        out.showCursor().end();
        result = std::move(out);
        return Action::commands;
    }

    if (typedByte(key)) {
        out.beginUndoStep().type(static_cast<uint8_t>(key)).showCursor().end();
        result = std::move(out);
        return Action::commands;
    }

    out.beginUndoStep();
    switch (key) {
    case '\r':
    case '\n':
    case KEY_ENTER: out.type('\r').showCursor(); break;
    case '\t':
        if (context.blockShown) out.indentBlock(context.indentWidth);
        else out.type('\t').showCursor();
        break;
    case KEY_BTAB:
        if (context.blockShown) out.indentBlock(static_cast<int16_t>(-context.indentWidth));
        else out.tabMove(0, 0);
        break;
    case ctrlKey('t'): out.smartTab().showCursor(); break;
    case KEY_BACKSPACE:
    case 0x7f:
    case ctrlKey('h'): out.backspace().showCursor(); break;
    case KEY_DC: out.deleteChar().showCursor(); break;
    case ctrlKey('z'): out.undo().showCursor(); break;
    case ctrlKey('y'): out.redo().showCursor(); break;
    case ctrlKey(']'): out.matchBracket(1, 0).showCursor(); break;
    case ctrlKey('d'): out.deleteBlock(0).showCursor(); break;
    case KEY_F(7): out.foldCaseBlock(); break;
    case KEY_F(8): out.otherCaseBlock(); break;
    case KEY_F(9): out.toggleCaseBlock(); break;
    case KEY_F(6): out.setBlockMode(static_cast<uint8_t>((context.blockMode + 1) % 4)); break;
    case altKey('m'):
    case KEY_F(4): out.moveBlock().showBlock().showCursor(); break;
    case altKey('d'): out.copyBlock().showBlock().showCursor(); break;
    case 0x1b: out.hideBlock().clearMatch(); break;
    case ctrlKey('a'):
        // Everything: the hidden block is not extended from, so the anchor is the text start.
        out.hideBlock().textStart().beginExtend().textEnd().extendToCursor().showBlock().showCursor();
        break;
    default: return Action::none;
    }
    out.end();
    result = std::move(out);
    return Action::commands;
}

void setBookmarkCommands(int16_t n, CommandList &out) { out.beginUndoStep().setBookmark(n).end(); }

void goToBookmarkCommands(int16_t n, CommandList &out) {
    out.beginUndoStep().goToBookmark(n).showCursor().end();
}

const char *blockModeName(uint8_t mode) {
    switch (mode) {
    case EK_BLOCK_CHARS: return "chars";
    case EK_BLOCK_LINES: return "lines";
    case EK_BLOCK_COLUMNS: return "columns";
    case EK_BLOCK_SELECTION: return "stream";
    default: break;
    }
    return "?";
}

}  // namespace ekedit

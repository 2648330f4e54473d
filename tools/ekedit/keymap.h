// Keys to command lists: every key that the kernel can carry out alone becomes one command list,
// [EK_CMD_BEGIN_UNDO_STEP, ..., EK_CMD_END]; the others name an editor action (prompts, files,
// views, the clipboard).
#pragma once

#include <cstdint>

#include "ek_commands.h"

namespace ekedit {

// Key codes beyond those of ncurses: modified keys that terminals send as xterm sequences, and
// Alt+key (Escape followed by the key).
enum ExtraKey : int {
    kKeyExtraBase = 0x1000,
    kKeyCtrlLeft = kKeyExtraBase,
    kKeyCtrlRight,
    kKeyCtrlHome,
    kKeyCtrlEnd,
    kKeyCtrlShiftLeft,
    kKeyCtrlShiftRight,
    kKeyCtrlShiftHome,
    kKeyCtrlShiftEnd,
    kKeyShiftUp,
    kKeyShiftDown,
    kKeyAltBase = 0x1100,  // Alt + byte b is kKeyAltBase + b
};

constexpr int altKey(int c) { return kKeyAltBase + c; }
constexpr int ctrlKey(int c) { return c & 0x1f; }

enum class Action {
    none,          // the key means nothing
    commands,      // the list was built: run it
    insertToggle,  // flip insert and overwrite
    save,
    quit,
    find,
    findNext,
    replace,
    goToLine,
    split,
    otherView,
    nextFile,
    previousFile,
    copy,
    cut,
    paste,
    setBookmark,   // the next key, a digit, names the bookmark
    goToBookmark,  // likewise
    help,
    redraw,
};

// What a key's meaning depends on.
struct KeyContext {
    uint8_t blockMode = EK_BLOCK_SELECTION;
    bool blockShown = false;  // the block is active and shown (EK_PREPARE_DISPLAY says so)
    int16_t indentWidth = 4;  // columns a block is indented by
};

// Maps a key (an ncurses key code, a byte, or an ExtraKey). For Action::commands `result` is
// replaced by the whole list; otherwise it is left alone.
Action mapKey(int key, const KeyContext &context, ekhost::CommandList &result);

// The lists behind the two bookmark prefixes, for bookmark n (0 to 9).
void setBookmarkCommands(int16_t n, ekhost::CommandList &out);
void goToBookmarkCommands(int16_t n, ekhost::CommandList &out);

// Names of the block modes, for the status line.
const char *blockModeName(uint8_t mode);

}  // namespace ekedit

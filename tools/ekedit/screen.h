// The terminal through ncurses: keys in, and out the rows of views as the kernel describes them
// (EK_PREPARE_DISPLAY, EK_GET_DISPLAY_LINE), moved and repainted as the row planner decides,
// plus status lines, the message line and a help page.
#pragma once

#include <curses.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document.h"
#include "ekernel.h"

namespace ekedit {

// Styles of cells: the display run's highlight in bits 5-6, its class (below 31) in bits 0-4.
constexpr uint8_t kStyleTilde = 31;  // the marker of rows below the last line
inline uint8_t makeStyle(uint8_t highlight, uint8_t cls) {
    return static_cast<uint8_t>(((highlight & 3) << 5) | (cls < kStyleTilde ? cls : uint8_t{kClassPlain}));
}

// Renders lines of a view's instance into rows of cells (the columns leftColumn, leftColumn + 1,
// ...), from visual column `fromColumn` on; cells before it are left as they are. Lines past the
// end of the text show the tilde marker. render() is false when the kernel could not describe
// the line even with the largest buffers.
class LineRenderer {
public:
    LineRenderer();
    // Once per paint of a view, before its lines: the block and keyword set of the paint.
    void prepare(KernelInterface *ki, EditView *view);
    bool render(KernelInterface *ki, EditView *view, int32_t line, int16_t fromColumn, CellRow &row);
    // How many lines were asked of the kernel since construction (for tests and statistics).
    long linesFetched() const { return fetched_; }

private:
    bool fetch(KernelInterface *ki, EditView *view, int32_t line);
    std::vector<uint8_t> text_;
    std::vector<DisplayRun> runs_;
    DisplayLine line_{};
    long fetched_ = 0;
};

// Paints one view into window rows [top, top + rows) and columns [0, cols): plans the rows, fetches
// only those the kernel marked (or that nothing painted can supply), moves the others, then resets
// the view's row account and records what was painted. Returns the number of rows fetched.
int paintView(KernelInterface *ki, ViewSlot &slot, LineRenderer &renderer, int top, int rows, int cols,
              void (*emit)(int y, const CellRow &cells, void *context), void *context);

class Screen {
public:
    Screen() = default;
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;
    ~Screen();

    void start();
    void stop();
    bool started() const { return started_; }
    int rows() const;
    int cols() const;

    // The next key: an ncurses key code, a byte (Latin-1), an ExtraKey; -1 when timeoutMs passed
    // (a negative timeout waits), -2 for a character that has no byte.
    int readKey(int timeoutMs = -1);

    // The view's rows on window rows [top, top + rows).
    int paintView(KernelInterface *ki, ViewSlot &slot, int top, int rows);
    void paintStatus(int row, const std::string &left, const std::string &right, bool focused);
    void paintMessage(const std::string &text, bool highlighted);
    void placeCursor(int row, int col);
    void update();
    // The whole terminal is drawn again at the next update (after the help page or Ctrl-L).
    void forceFullRedraw();
    void showPage(const std::vector<std::string> &lines);

    long linesFetched() const { return renderer_.linesFetched(); }

private:
    static void emitRow(int y, const CellRow &cells, void *context);
    void emit(int y, const CellRow &cells);
    void setupColors();
    void defineKeys();
    void attributesOf(uint8_t style, attr_t *attr, short *pair) const;

    bool started_ = false;
    bool colors_ = false;
    bool utf8_ = false;
    std::map<int, int> translate_;  // key codes the terminal already had for sequences we bind
    LineRenderer renderer_;
};

}  // namespace ekedit

// ncurses output and input: styles and colours, row emission, modified-key sequences.
#include "screen.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "keymap.h"

namespace ekedit {

// ---- rendering lines --------------------------------------------------------------------------

namespace {

// Text bytes start at 4096 and can grow to 32767, the largest size the int16_t textBufferSize can
// carry.
constexpr size_t kInitialTextBuffer = 4096;
constexpr size_t kInitialRuns = 1100;  // a line has at most 1024 columns, so this rarely grows
constexpr size_t kMaxTextBuffer = 32767;
constexpr size_t kMaxRuns = 8000;

}  // namespace

LineRenderer::LineRenderer() : text_(kInitialTextBuffer), runs_(kInitialRuns) {}

// Asks the kernel for one line, enlarging the buffers until the answer fits. The pointers and
// sizes are set again on each pass because a resize may move the vectors. A nonzero answer is
// success. The count goes up once per call, however many passes it takes.
bool LineRenderer::fetch(KernelInterface *ki, EditView *view, int32_t line) {
    ++fetched_;
    for (;;) {
        line_.textBuffer = text_.data();
        line_.textBufferSize = static_cast<int16_t>(text_.size());
        line_.runs = runs_.data();
        line_.runCapacity = static_cast<int16_t>(runs_.size());
        if (ki->getDisplayLine(&line_, line, view) != 0) return true;
        // A buffer was too small: enlarge what can be enlarged and ask again.
        bool grown = false;
        // Doubling gives 4096, 8192, 16384, then 32767: min() stops the last step before it
        // overflows int16_t.
        if (text_.size() < kMaxTextBuffer) {
            text_.resize(std::min(text_.size() * 2, kMaxTextBuffer));
            grown = true;
        }
        // Runs grow only when the kernel reported none, taken here as the sign that the run buffer
        // was the one too small; 1100 grows to 2200, 4400 and then 8000.
        if (line_.runCount == 0 && runs_.size() < kMaxRuns) {
            runs_.resize(std::min(runs_.size() * 2, kMaxRuns));
            grown = true;
        }
        if (!grown) return false;
    }
}

bool LineRenderer::render(KernelInterface *ki, EditView *view, int32_t line, int16_t fromColumn, CellRow &row) {
    const int cols = static_cast<int>(row.size());
    const int left = view->leftColumn;
    // Turns the visual column into a screen index: with left 5 and fromColumn 8, drawing starts at
    // index 3. A column at or left of the edge gives 0, the whole row.
    int firstX = fromColumn > left ? fromColumn - left : 0;
    if (firstX >= cols) return true;

    if (line > view->handle->lineCount) {  // below the text: nothing to ask the kernel
        for (int x = firstX; x < cols; ++x) row[static_cast<size_t>(x)] = Cell{' ', makeStyle(0, kClassPlain)};
        // The marker belongs to visual column 1, so it is not drawn when the view is scrolled
        // sideways.
        if (firstX == 0 && left == 1) row[0] = Cell{'~', kStyleTilde};
        return true;
    }

    if (!fetch(ki, view, line)) {
        for (int x = firstX; x < cols; ++x) row[static_cast<size_t>(x)] = Cell{'?', makeStyle(0, kClassPlain)};
        return false;
    }
    const int width = line_.displayWidth;
    const int runCount = line_.runCount;
    // Runs are taken in order of lastColumn, so one index moves forward along with x and is never
    // reset. With runs ending at 3 and 8, columns 1 to 3 use the first, 4 to 8 the second, and 9
    // onwards none, which leaves them plain.
    int run = 0;
    for (int x = firstX; x < cols; ++x) {
        const int column = left + x;  // visual column
        uint8_t byte = column <= width ? text_[static_cast<size_t>(column - 1)] : ' ';
        while (run < runCount && runs_[static_cast<size_t>(run)].lastColumn < column) ++run;
        uint8_t style = makeStyle(0, kClassPlain);
        if (run < runCount) {
            const DisplayRun &r = runs_[static_cast<size_t>(run)];
            // Columns beyond the text lose their class but keep the highlight, so a block stays
            // visible past the end of a short line.
            style = makeStyle(r.highlight, r.runClass == kClassBeyond ? uint8_t{kClassPlain} : r.runClass);
        }
        row[static_cast<size_t>(x)] = Cell{byte, style};
    }
    return true;
}

void LineRenderer::prepare(KernelInterface *ki, EditView *view) {
    line_.textBuffer = text_.data();
    line_.textBufferSize = static_cast<int16_t>(text_.size());
    line_.runs = runs_.data();
    line_.runCapacity = static_cast<int16_t>(runs_.size());
    ki->prepareDisplay(0, &line_, view);
}

// Runs in a fixed order: prepare the kernel, plan, build the new rows, then record them. planRows
// reads the shifts and dirty columns, so they may be cleared only at the end. The count returned
// leaves out rows below the text, which render fills without a fetch.
int paintView(KernelInterface *ki, ViewSlot &slot, LineRenderer &renderer, int top, int rows, int cols,
              void (*emit)(int y, const CellRow &cells, void *context), void *context) {
    EditView *view = slot.view();
    renderer.prepare(ki, view);
    const std::vector<RowPlan> plan = planRows(slot.painted, view, rows, cols);
    // Same size and still valid: then slot.cells matches the terminal row by row and may be used
    // to skip output.
    const bool screenValid = slot.painted.valid && slot.painted.rows == rows && slot.painted.cols == cols;
    // The new rows are built apart from slot.cells, because a moved row may read a source that
    // lies above or below it and must still find the old content there.
    std::vector<CellRow> next(static_cast<size_t>(rows));
    const long before = renderer.linesFetched();
    for (int r = 0; r < rows; ++r) {
        const RowPlan &p = plan[static_cast<size_t>(r)];
        CellRow &row = next[static_cast<size_t>(r)];
        const int32_t line = view->topLine + r;
        if (p.kind == RowPlan::repaint) {
            row.assign(static_cast<size_t>(cols), Cell{});
            renderer.render(ki, view, line, 1, row);
        } else {
            // Copies the painted row with its own width; a patch then overwrites the cells from
            // fromColumn on.
            row = slot.cells[static_cast<size_t>(p.source)];
            if (p.kind == RowPlan::patch) renderer.render(ki, view, line, p.fromColumn, row);
        }
        // A row whose cells are what the terminal already shows there is not sent again.
        if (!screenValid || !(row == slot.cells[static_cast<size_t>(r)])) emit(top + r, row, context);
    }
    slot.cells = std::move(next);
    slot.painted = PaintedWindow{true, view->topLine, view->leftColumn, rows, cols};
    // From here edits are counted against what is now on the screen, so shownTopLine and the row
    // account must change together.
    view->shownTopLine = view->topLine;
    clearViewRows(view);
    return static_cast<int>(renderer.linesFetched() - before);
}

// ---- the terminal -------------------------------------------------------------------------------

namespace {

// Foreground palette slots: 0 default, then these colours.
const short kForeground[] = {-1, COLOR_CYAN, COLOR_GREEN, COLOR_MAGENTA, COLOR_YELLOW, COLOR_RED, COLOR_BLUE, COLOR_WHITE};
constexpr int kForegroundCount = sizeof kForeground / sizeof kForeground[0];
// The enumerators index kForeground, so both lists must keep the same order.
enum Foreground { fgDefault, fgCyan, fgGreen, fgMagenta, fgYellow, fgRed, fgBlue, fgWhite };
constexpr int kBackgroundCount = 3;  // default, block (blue), match (yellow)

struct ClassLook {
    int foreground;
    attr_t attr;      // with colours
    attr_t monoAttr;  // without
};

ClassLook lookOf(uint8_t cls) {
    switch (cls) {
    case kClassComment: return {fgCyan, A_NORMAL, A_DIM};
    case kClassString: return {fgGreen, A_NORMAL, A_NORMAL};
    case kClassNumber: return {fgMagenta, A_NORMAL, A_NORMAL};
    case kClassKeyword: return {fgYellow, A_BOLD, A_BOLD};
    case kClassType: return {fgGreen, A_BOLD, A_BOLD};
    case kClassPreprocessor: return {fgMagenta, A_BOLD, A_BOLD};
    case kClassConstant: return {fgRed, A_NORMAL, A_NORMAL};
    case kClassBuiltin: return {fgCyan, A_BOLD, A_BOLD};
    case kClassVariable: return {fgRed, A_BOLD, A_NORMAL};
    case kStyleTilde: return {fgBlue, A_NORMAL, A_DIM};
    default: break;
    }
    return {fgDefault, A_NORMAL, A_NORMAL};
}

struct SequenceKey {
    const char *sequence;
    int code;
};

// xterm-style modified keys, which tmux and most terminals send whatever their terminfo entry says.
const SequenceKey kSequences[] = {
    {"\033[1;2A", kKeyShiftUp},        {"\033[1;2B", kKeyShiftDown},       {"\033[1;2C", KEY_SRIGHT},
    {"\033[1;2D", KEY_SLEFT},          {"\033[1;2H", KEY_SHOME},           {"\033[1;2F", KEY_SEND},
    {"\033[5;2~", KEY_SPREVIOUS},      {"\033[6;2~", KEY_SNEXT},           {"\033[1;5C", kKeyCtrlRight},
    {"\033[1;5D", kKeyCtrlLeft},       {"\033[1;5H", kKeyCtrlHome},        {"\033[1;5F", kKeyCtrlEnd},
    {"\033[1;6C", kKeyCtrlShiftRight}, {"\033[1;6D", kKeyCtrlShiftLeft},   {"\033[1;6H", kKeyCtrlShiftHome},
    {"\033[1;6F", kKeyCtrlShiftEnd},   {"\033[7^", kKeyCtrlHome},          {"\033[8^", kKeyCtrlEnd},
    {"\033Od", kKeyCtrlLeft},          {"\033Oc", kKeyCtrlRight},          {"\033[Z", KEY_BTAB},
    {"\033[2;5~", KEY_IC},
};

// Terminfo names of the same keys, where a terminal describes them.
const struct {
    const char *name;
    int code;
} kCapabilities[] = {
    {"kLFT5", kKeyCtrlLeft}, {"kRIT5", kKeyCtrlRight}, {"kHOM5", kKeyCtrlHome}, {"kEND5", kKeyCtrlEnd},
    {"kLFT6", kKeyCtrlShiftLeft}, {"kRIT6", kKeyCtrlShiftRight}, {"kHOM6", kKeyCtrlShiftHome},
    {"kEND6", kKeyCtrlShiftEnd}, {"kUP", kKeyShiftUp}, {"kDN", kKeyShiftDown},
};

}  // namespace

Screen::~Screen() { stop(); }

void Screen::start() {
    if (started_) return;
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
    initscr();
    raw();  // Ctrl-S, Ctrl-Q, Ctrl-Z and Ctrl-C are keys of the editor, not of the terminal
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    idlok(stdscr, TRUE);  // moved rows may be moved by the terminal itself
    // nl_langinfo reports the current locale, so setlocale must have run before start() for UTF-8
    // to be recognised.
    const char *codeset = nl_langinfo(CODESET);
    utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    setupColors();
    defineKeys();
    started_ = true;
}

void Screen::stop() {
    if (!started_) return;
    endwin();
    started_ = false;
}

int Screen::rows() const { return LINES; }
int Screen::cols() const { return COLS; }

void Screen::setupColors() {
    colors_ = has_colors();
    if (!colors_) return;
    start_color();
    bool defaults = use_default_colors() == OK;
    const short backgrounds[kBackgroundCount] = {static_cast<short>(defaults ? -1 : COLOR_BLACK), COLOR_BLUE, COLOR_YELLOW};
    for (int b = 0; b < kBackgroundCount; ++b)
        for (int f = 0; f < kForegroundCount; ++f) {
            short fg = kForeground[f];
            if (fg == -1 && !defaults) fg = COLOR_WHITE;
            if (b == 1 && (fg == -1 || fg == COLOR_BLUE)) fg = COLOR_WHITE;  // readable on the block
            if (b == 2) fg = COLOR_BLACK;                                     // the match: one look
            // Pair 0 belongs to curses, so ours start at 1: yellow (4) on the block (1) is 1 + 8 +
            // 4 = 13. attributesOf uses the same formula, and pairs the terminal has no room for
            // are skipped here and become 0 there.
            short pair = static_cast<short>(1 + b * kForegroundCount + f);
            if (pair < COLOR_PAIRS) init_pair(pair, fg, backgrounds[b]);
        }
}

void Screen::defineKeys() {
    // key_defined gives the code already bound to a sequence, 0 for none, and a negative value
    // when it clashes with another binding, which is left alone. A sequence with a different code
    // is not bound again: readKey maps that code through translate_.
    auto bind = [this](const char *sequence, int code) {
        int existing = key_defined(sequence);
        if (existing > 0) {
            if (existing != code) translate_[existing] = code;
        } else if (existing == 0) {
            define_key(sequence, code);
        }
    };
    for (const auto &c : kCapabilities) {
        char *s = tigetstr(const_cast<char *>(c.name));
        // tigetstr returns null for a capability the terminal lacks and -1 for a name that is no
        // string capability.
        if (s != nullptr && s != reinterpret_cast<char *>(-1) && *s != 0) bind(s, c.code);
    }
    for (const SequenceKey &k : kSequences) bind(k.sequence, k.code);
}

int Screen::readKey(int timeoutMs) {
    timeout(timeoutMs);
    wint_t wc = 0;
    int r = get_wch(&wc);
    timeout(-1);
    if (r == ERR) return -1;
    if (r == KEY_CODE_YES) {
        auto t = translate_.find(static_cast<int>(wc));
        return t != translate_.end() ? t->second : static_cast<int>(wc);
    }
    if (wc == 0x1b) {  // Escape alone, or Alt with the key that follows at once
        timeout(40);
        wint_t next = 0;
        int r2 = get_wch(&next);
        timeout(-1);
        if (r2 == ERR) return 0x1b;
        if (r2 == KEY_CODE_YES) return static_cast<int>(next);
        // Capital letters are folded, so Alt-F (0x46) and Alt-f (0x66) give one key.
        if (next < 0x100) return altKey(static_cast<int>(next >= 'A' && next <= 'Z' ? next + 0x20 : next));
        return -2;
    }
    if (wc > 0xff) return -2;
    return static_cast<int>(wc);
}

void Screen::attributesOf(uint8_t style, attr_t *attr, short *pair) const {
    const uint8_t highlight = (style >> 5) & 3;
    const ClassLook look = lookOf(style & 31);
    if (!colors_) {
        *pair = 0;
        *attr = look.monoAttr;
        if (highlight == EK_HL_BLOCK) *attr |= A_REVERSE;
        if (highlight == EK_HL_MATCH) *attr |= A_REVERSE | A_UNDERLINE;
        return;
    }
    int background = highlight == EK_HL_BLOCK ? 1 : highlight == EK_HL_MATCH ? 2 : 0;
    *attr = look.attr;
    *pair = static_cast<short>(1 + background * kForegroundCount + look.foreground);
    if (*pair >= COLOR_PAIRS) *pair = 0;
}

void Screen::emitRow(int y, const CellRow &cells, void *context) { static_cast<Screen *>(context)->emit(y, cells); }

void Screen::emit(int y, const CellRow &cells) {
    std::vector<cchar_t> out(cells.size() + 1);
    for (size_t x = 0; x < cells.size(); ++x) {
        attr_t attr;
        short pair;
        attributesOf(cells[x].style, &attr, &pair);
        uint8_t b = cells[x].byte;
        wchar_t glyph[2] = {static_cast<wchar_t>(b), 0};
        if (b < 0x20 || b == 0x7f) {  // control bytes keep their one column: the letter, reversed
            glyph[0] = static_cast<wchar_t>(b ^ 0x40);
            attr |= A_REVERSE;
        } else if (b >= 0x80 && (b < 0xa0 || !utf8_)) {
            // Bytes 0x80 to 0x9f are control codes in Latin-1, and the higher ones need a UTF-8
            // terminal to be shown.
            glyph[0] = L'?';
            attr |= A_REVERSE;
        }
        setcchar(&out[x], glyph, attr, pair, nullptr);
    }
    mvadd_wchnstr(y, 0, out.data(), static_cast<int>(cells.size()));
}

int Screen::paintView(KernelInterface *ki, ViewSlot &slot, int top, int rows) {
    return ekedit::paintView(ki, slot, renderer_, top, rows, COLS, emitRow, this);
}

void Screen::paintStatus(int row, const std::string &left, const std::string &right, bool focused) {
    attr_t attr = focused ? (A_REVERSE | A_BOLD) : A_REVERSE;
    attron(attr);
    move(row, 0);
    for (int x = 0; x < COLS; ++x) addch(' ');
    mvaddnstr(row, 0, left.c_str(), COLS);
    // One blank column stays at the right edge: with 80 columns and 10 bytes the text takes
    // columns 69 to 78. It is left out when the left text reaches that far.
    int x = COLS - static_cast<int>(right.size()) - 1;
    if (x > static_cast<int>(left.size())) mvaddnstr(row, x, right.c_str(), COLS - x);
    attroff(attr);
}

void Screen::paintMessage(const std::string &text, bool highlighted) {
    move(LINES - 1, 0);
    clrtoeol();
    if (highlighted) attron(A_BOLD);
    mvaddnstr(LINES - 1, 0, text.c_str(), COLS - 1);
    if (highlighted) attroff(A_BOLD);
}

// curses rejects a move outside the window, so the position is pulled to the nearest cell.
void Screen::placeCursor(int row, int col) {
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (row >= LINES) row = LINES - 1;
    if (col >= COLS) col = COLS - 1;
    move(row, col);
}

void Screen::update() { refresh(); }

void Screen::forceFullRedraw() { clearok(curscr, TRUE); }

void Screen::showPage(const std::vector<std::string> &lines) {
    erase();
    int y = 0;
    for (const std::string &l : lines) {
        if (y >= LINES - 1) break;
        mvaddnstr(y++, 0, l.c_str(), COLS - 1);
    }
    attron(A_REVERSE);
    mvaddnstr(LINES - 1, 0, " Press any key to go back ", COLS - 1);
    attroff(A_REVERSE);
    refresh();
    readKey();
    // The page wiped the curses window, while the slots still hold the earlier cells. Their
    // painted.valid must be cleared by the caller, or paintView would not send unchanged rows
    // again.
    erase();
    forceFullRedraw();
}

}  // namespace ekedit

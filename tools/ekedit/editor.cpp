// The editor's loop and actions.
#include "editor.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "ek_host.h"
#include "file_io.h"
#include "keymap.h"
#include "sample.h"

namespace ekedit {

namespace {

using ekhost::CommandList;

// The clipboard instance keeps its whole text as a shown, persistent block.
constexpr int32_t kClipboardOptions = EK_OPT_INSERT | EK_OPT_REAL_TABS | EK_OPT_KEEP_TRAILING_BLANKS |
                                      EK_OPT_PERSISTENT_BLOCK | EK_OPT_FREE_CURSOR;

// setTabs in open gets the address of this object, so it lives at namespace scope and stays valid
// for as long as the program runs.
const TabSettings kPythonTabs = {0, 4, {0}};

// Enough for any real text; a guard against a replacement loop that does not advance.
constexpr int kMaxReplacements = 10000000;

// The names stand in the order of the kernel's codes, starting at EK_ERR_NO_PATTERN. A code added
// in the middle needs its name at the same place, or every later code gets the wrong text.
const char *patternErrorName(int code) {
    static const char *const names[] = {"no pattern", "the pattern is too big", "too many groups",
                                        "unmatched parenthesis", "unmatched brace", "an empty operand",
                                        "a nested repeat", "a bad range", "an unmatched bracket",
                                        "a repeat of nothing", "a backslash at the end", "an internal pattern error"};
    // Both ends are checked before the table is indexed, so a code outside the range gets the
    // general text below and never an access past the table.
    if (code >= EK_ERR_NO_PATTERN && code <= EK_ERR_PATTERN_INTERNAL) return names[code - EK_ERR_NO_PATTERN];
    return "an unknown error";
}

// Bytes a prompt takes as text: printable ASCII and the upper printable part of Latin-1. The
// control ranges are left out, and curses key codes lie above 0xff, so function keys are not typed
// into the text.
bool typedByte(int key) { return (key >= 0x20 && key < 0x7f) || (key >= 0xa0 && key <= 0xff); }

bool isEnter(int key) { return key == '\r' || key == '\n' || key == KEY_ENTER; }

// Terminals differ in what the Backspace key sends: the curses code, DEL or Ctrl-H. All three
// count.
bool isBackspace(int key) { return key == KEY_BACKSPACE || key == 0x7f || key == ctrlKey('h'); }

bool samePos(const TextPos &a, const TextPos &b) { return a.line == b.line && a.column == b.column; }

// Where a document's views and their status lines go.
struct Area {
    int top;
    int rows;
};

// Each view is followed by one status row. With 24 screen rows total is 23: a single view gets
// rows 0-21 and its status row 22. Split, first is 10, so the upper view has rows 0-9 with status
// row 10, and the lower has rows 11-21 with status row 22.
std::vector<Area> areasFor(int viewCount, int screenRows) {
    const int total = screenRows - 1;  // the message line is the last row
    std::vector<Area> areas;
    if (viewCount < 2) {
        areas.push_back({0, total - 1});
    } else {
        int first = total / 2 - 1;
        areas.push_back({0, first});
        areas.push_back({first + 1, total - first - 2});
    }
    for (Area &a : areas) {
        if (a.rows < 1) a.rows = 1;
        // One row is held back because layout gives the kernel a view one row higher than the
        // area, and that height must not pass kViewCapacity.
        if (a.rows > kViewCapacity - 1) a.rows = kViewCapacity - 1;
    }
    return areas;
}

// Five rows are the least a split screen can be laid out in without overlap: total is 4, so each
// view gets one row and one status row, and the message line takes the fifth.
constexpr int kMinRows = 5;
constexpr int kMinColumns = 20;

}  // namespace

// Direction, scope and starting point are fixed; only the three toggles vary. The bits are read
// when a search is opened with findFirst, so a later change of a toggle does not reach a search
// already open.
int16_t SearchSettings::options() const {
    int16_t o = EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD;
    if (matchCase) o |= EK_FIND_MATCH_CASE;
    if (wholeWord) o |= EK_FIND_WHOLE_WORD;
    if (pattern) o |= EK_FIND_PATTERN;
    return o;
}

Editor::Editor() = default;

// The terminal is given back first, then everything made with the kernel, and the kernel last.
// After a normal run ki_ is already null and the kernel part is skipped; the early error returns
// of run leave this work to the destructor.
Editor::~Editor() {
    screen_.stop();
    docs_.clear();
    clipboard_.reset();
    if (ki_ != nullptr) {
        keywords_.release();
        ekhost::releaseKernel(ki_);
    }
}

// Only a kernel that does not bind is fatal. Missing keyword sets leave a message, and a missing
// clipboard makes copyToClipboard return without doing anything, while editing goes on.
bool Editor::bind() {
    ki_ = ekhost::bindKernel(EK_INIT, ekhost::defaultCallbacks(ekhost::Charset::latin1));
    if (ki_ == nullptr) return false;
    std::string problems;
    keywords_.registerAll(ki_, defaultKeywordDirs(), &problems);
    if (!problems.empty()) message_ = "Keyword colouring incomplete: " + problems;
    clipboard_ = Document::create(ki_);
    if (clipboard_ != nullptr) {
        clipboard_->handle()->options = kClipboardOptions;
        CommandList l;
        l.setUndoLimit(0).end();  // the clipboard is never undone
        clipboard_->run(l);
    }
    return true;
}

// Once the document has been created it is added to docs_ even if its file could not be loaded
// completely; loadIncomplete then makes save ask before it overwrites the file.
void Editor::open(const std::string &path) {
    std::unique_ptr<Document> d = Document::create(ki_);
    if (d == nullptr) {
        message_ = "Cannot open " + path + ": the kernel has no room for another text";
        return;
    }
    d->path = path;
    d->language = languageForPath(path);
    LoadResult r = loadFile(ki_, d->focusedView(), path, d->notifiedWord());
    d->loadIncomplete = !r.complete();
    // Messages are joined rather than replaced, since several files are opened before the first
    // paint and a keyword problem from bind may be waiting too.
    if (!r.message.empty()) message_ = message_.empty() ? r.message : message_ + " | " + r.message;

    CommandList l;
    // An id of 0 means there is no keyword set for the language, and the list then selects none.
    if (uint8_t id = keywords_.idFor(d->language)) l.selectKeywordSet(id);
    if (d->language == Language::python) {  // spaces, four columns apart
        l.setTabs(&kPythonTabs);
        d->handle()->options &= ~EK_OPT_REAL_TABS;
    }
    l.end();
    d->run(l);
    docs_.push_back(std::move(d));
}

// Start-up errors are printed to stderr and return 2 before the screen is started, so they appear
// on the ordinary terminal.
int Editor::run(const std::vector<std::string> &files) {
    if (!bind()) {
        std::fprintf(stderr, "ekedit: the editor kernel refused to bind\n");
        return 2;
    }
    std::vector<std::string> paths = files;
    if (paths.empty()) {
        std::string error;
        std::string sample = writeSampleFile(&error);
        if (sample.empty()) {
            std::fprintf(stderr, "ekedit: %s\n", error.c_str());
            return 2;
        }
        paths.push_back(sample);
        message_ = "A sample file in " + sample + "   (F1 lists the keys)";
    }
    for (const std::string &p : paths) open(p);
    // Empty only when no document could be created. The check also secures what current() relies
    // on: docs_ has at least one element throughout the key loop.
    if (docs_.empty()) {
        std::fprintf(stderr, "ekedit: %s\n", message_.c_str());
        return 2;
    }

    screen_.start();
    while (!quit_) {
        paint();
        int key = screen_.readKey();
        // No key arrived. The loop paints again without going through handleKey, which would clear
        // the message line.
        if (key == -1) continue;
        handleKey(key);
    }
    screen_.stop();

    // The same order as in the destructor: texts and clipboard, then keywords, then the kernel. It
    // is done here so that the leak report below is taken after the release, and the null ki_
    // keeps the destructor from releasing twice.
    docs_.clear();
    clipboard_.reset();
    keywords_.release();
    ekhost::releaseKernel(ki_);
    ki_ = nullptr;
    // A debugging aid: what the kernel left allocated after everything was given back.
    if (const char *report = std::getenv("EKEDIT_LEAK_REPORT")) {
        if (std::FILE *f = std::fopen(report, "w")) {
            std::fputs(ekhost::leakReport().c_str(), f);
            std::fclose(f);
        }
    }
    return 0;
}

// ---- painting ---------------------------------------------------------------------------------------

void Editor::layout() {
    // Runs before each paint, so a resized window, a split or a switch to another file needs no
    // layout call of its own. On a 24 by 80 screen a single view gets height 23 and width 81.
    Document &d = current();
    const std::vector<Area> areas = areasFor(d.viewCount(), screen_.rows());
    for (int i = 0; i < d.viewCount(); ++i) {
        EditView *v = d.slot(i).view();
        // One row and one column more than shown: the kernel keeps the cursor off the last of each.
        int32_t height = areas[static_cast<size_t>(i)].rows + 1;
        int16_t width = static_cast<int16_t>(screen_.cols() + 1);
        // An unchanged view is left alone, so its list runs only when the size really changes.
        if (v->height == height && v->width == width) continue;
        v->height = height;
        v->width = width;
        // A view that has shrunk may no longer contain its cursor. The list runs on view i, not on
        // the focused one, because both views of a split can change size at once.
        CommandList l;
        l.showCursor().end();
        d.runOn(i, l);
    }
}

void Editor::paint() { paintWith(nullptr); }

void Editor::paintWith(const std::string *promptLine) {
    // Nothing of the documents is drawn in a window this small. Their painted state is dropped, so
    // the first paint after the window grows draws every row again.
    if (screen_.rows() < kMinRows || screen_.cols() < kMinColumns) {
        erase();
        mvaddnstr(0, 0, "ekedit: the window is too small", screen_.cols());
        screen_.update();
        for (auto &d : docs_) d->invalidatePaint();
        return;
    }
    layout();
    Document &d = current();
    const std::vector<Area> areas = areasFor(d.viewCount(), screen_.rows());
    for (int i = 0; i < d.viewCount(); ++i) {
        const Area &a = areas[static_cast<size_t>(i)];
        screen_.paintView(ki_, d.slot(i), a.top, a.rows);
        EditView *v = d.slot(i).view();
        std::string left = " " + baseName(d.path) + (d.modified() ? " [+]" : "") + (d.loadIncomplete ? " [partial]" : "");
        left += "   Ln " + std::to_string(v->cursor.line) + "/" + std::to_string(d.handle()->lineCount) +
                ", Col " + std::to_string(v->cursor.column);
        std::string right = std::string(d.insertMode() ? "INS" : "OVR") + "  block:" + blockModeName(d.handle()->blockMode) +
                            "  " + languageName(d.language);
        if (docs_.size() > 1) right += "  [" + std::to_string(current_ + 1) + "/" + std::to_string(docs_.size()) + "]";
        if (left.size() + right.size() + 2 > static_cast<size_t>(screen_.cols()))
            right = d.insertMode() ? "INS" : "OVR";  // a narrow window keeps the essentials
        // The focused view's status line is set apart only when there are two views to tell apart.
        screen_.paintStatus(a.top + a.rows, left, right, i == d.focusedIndex() && d.viewCount() > 1);
    }
    if (promptLine != nullptr) {
        screen_.paintMessage(*promptLine, true);
        // Screen columns count from 0, so the length of the line is the column just after its last
        // character, where the next typed one appears.
        screen_.placeCursor(screen_.rows() - 1, static_cast<int>(promptLine->size()));
    } else {
        screen_.paintMessage(message_, false);
        const Area &a = areas[static_cast<size_t>(d.focusedIndex())];
        EditView *v = d.focusedView();
        screen_.placeCursor(a.top + (v->cursor.line - v->topLine), v->cursor.column - v->leftColumn);
    }
    screen_.update();
}

// ---- keys -------------------------------------------------------------------------------------------

int16_t Editor::runList(Document &d, CommandList &l) {
    int16_t status = d.run(l);
    uint8_t bits = ekhost::statusBits(status);
    if (bits & EK_STATUS_FAILED) message_ = "The kernel could not carry this out (the command failed)";
    else if (bits & EK_STATUS_NO_MEMORY) message_ = "Out of memory: the command was not completed";
    else if (bits & EK_STATUS_REFUSED) message_ = "The text is locked";
    if (d.notified() & EK_NOTIFY_LINE_TOO_LONG)
        message_ = "A line cannot be longer than " + std::to_string(EK_MAX_LINE_LENGTH) + " columns";
    // The list is searched for undo or redo because only those can bring the kernel's flag to a
    // state that differs from the file. One check after the whole list is enough.
    for (size_t i = 0; i < l.count(); ++i)
        if (l.opcode(i) == EK_CMD_UNDO || l.opcode(i) == EK_CMD_REDO) {
            checkSavePoint(d);
            break;
        }
    return status;
}

// The kernel's modified flag follows undo and redo back to the state of the load, or of the first
// change after the host cleared the flag. After a save in this session those states are not the
// file's: then, after an undo or redo, the text is compared with what was saved instead.
void Editor::checkSavePoint(Document &d) {
    // Without a save in this session the kernel's own flag still refers to the loaded file, so no
    // hash is needed.
    if (!d.savedHere) return;
    ContentHash now;
    // If the hash cannot be computed, the text counts as changed and quit will still ask about it.
    const bool same = textContentHash(ki_, d.focusedView(), &now) && now == d.savedHash;
    const int16_t flags = d.handle()->modifiedFlags;
    // Only bit 0 is the modified flag; the other bits are kept as the kernel left them.
    d.handle()->modifiedFlags = static_cast<int16_t>(same ? (flags & ~1) : (flags | 1));
}

// Calls run on the document directly, not runList, so nothing here touches the message line. The
// options are put back as a whole, which would also undo a change the list itself made to them.
int16_t Editor::runWithoutUndo(Document &d, CommandList &l) {
    const int32_t options = d.handle()->options;
    d.handle()->options = options | EK_OPT_LIST_NO_UNDO;
    int16_t status = d.run(l);
    d.handle()->options = options;
    return status;
}

bool Editor::blockShown(Document &d) {
    // EK_PREPARE_DISPLAY says whether the block is active and shown.
    DisplayLine probe{};
    ki_->prepareDisplay(0, &probe, d.focusedView());
    return probe.blockShown != 0;
}

int16_t Editor::indentWidth(const Document &) const { return 4; }

// Clearing first lets a message stay on the screen until the next key. The actions below then set
// their own.
void Editor::handleKey(int key) {
    message_.clear();
    if (key == -2) {
        message_ = "That character has no place in a Latin-1 text";
        return;
    }
    Document &d = current();
    // The same key can mean different things with and without a shown block, so the state is read
    // afresh for each key. mapKey either fills l, for Action::commands, or names an action that
    // builds its own lists.
    KeyContext context;
    context.blockMode = d.handle()->blockMode;
    context.blockShown = blockShown(d);
    context.indentWidth = indentWidth(d);
    CommandList l;
    switch (mapKey(key, context, l)) {
    case Action::none: break;
    case Action::commands: runList(d, l); break;
    case Action::insertToggle: d.toggleInsert(); break;
    case Action::save: save(d); break;
    case Action::quit: quit(); break;
    case Action::find: find(false); break;
    case Action::findNext: find(true); break;
    case Action::replace: replace(); break;
    case Action::goToLine: goToLine(); break;
    case Action::split: toggleSplit(); break;
    case Action::otherView: d.focusNext(); break;
    case Action::nextFile: switchFile(1); break;
    case Action::previousFile: switchFile(-1); break;
    case Action::copy: copyToClipboard(false); break;
    case Action::cut: copyToClipboard(true); break;
    case Action::paste: paste(); break;
    case Action::setBookmark: bookmark(true); break;
    case Action::goToBookmark: bookmark(false); break;
    case Action::help: help(); break;
    case Action::redraw: redraw(); break;
    }
}

// ---- prompts ------------------------------------------------------------------------------------------

bool Editor::prompt(const std::function<std::string()> &label, std::string &text, const std::function<bool(int)> &extraKey) {
    bool proposed = !text.empty();  // the text offered is replaced by typing, kept by Enter
    for (;;) {
        std::string line = label() + text;
        paintWith(&line);
        int key = screen_.readKey();
        // The top of the loop paints again, which fits the prompt to a new window size.
        if (key == -1 || key == KEY_RESIZE) continue;
        if (isEnter(key)) return true;
        if (key == 0x1b || key == ctrlKey('c') || key == ctrlKey('q')) return false;
        // The continue leaves proposed set, so switching a search option does not turn the offered
        // text into edited text.
        if (extraKey && extraKey(key)) continue;
        if (isBackspace(key)) {
            if (!text.empty()) text.pop_back();
        } else if (key == ctrlKey('u')) {
            text.clear();
        } else if (typedByte(key)) {
            if (proposed) text.clear();
            text.push_back(static_cast<char>(key));
        }
        // Any other key accepts the offered text for editing. With "foo" offered, typing x gives
        // "x", but Backspace and then x gives "fox".
        proposed = false;
    }
}

// Keys outside the answers are ignored and the question is asked again. The range check keeps -1
// and curses key codes away from tolower, which accepts only byte values and EOF.
int Editor::ask(const std::string &question, const std::string &answers) {
    for (;;) {
        paintWith(&question);
        int key = screen_.readKey();
        if (key == 0x1b) return 0;
        if (key >= 0 && key < 0x80) {
            int c = std::tolower(key);
            if (answers.find(static_cast<char>(c)) != std::string::npos) return c;
        }
    }
}

// The text is edited in a copy and stored only on Enter, while the toggles act on search_ at once
// and stay changed after a cancel. An empty text counts as a cancel, so no search starts without
// one.
bool Editor::searchPrompt(const char *what) {
    std::string text = search_.text;
    auto label = [&] {
        return std::string(what) + " [" + (search_.matchCase ? "Case" : "case") + " " +
               (search_.wholeWord ? "Word" : "word") + " " + (search_.pattern ? "Pattern" : "pattern") +
               ", Alt-C/W/P]: ";
    };
    auto toggles = [&](int key) {
        if (key == altKey('c')) search_.matchCase = !search_.matchCase;
        else if (key == altKey('w')) search_.wholeWord = !search_.wholeWord;
        else if (key == altKey('p')) search_.pattern = !search_.pattern;
        else return false;
        return true;
    };
    if (!prompt(label, text, toggles) || text.empty()) return false;
    search_.text = text;
    return true;
}

// ---- actions ------------------------------------------------------------------------------------------

void Editor::save(Document &d) {
    if (d.loadIncomplete) {
        int a = ask(baseName(d.path) + " was not loaded whole; saving replaces the file with what is shown. Save? (y/n)",
                    "yn");
        if (a != 'y') {
            message_ = "Not saved";
            return;
        }
    }
    SaveResult r = saveFile(ki_, d.focusedView(), d.path);
    message_ = r.message;
    // The hash of the saved text is what checkSavePoint compares with after an undo or redo. A
    // failed save changes none of this, and the document stays modified.
    if (r.ok) {
        d.markSaved();
        d.loadIncomplete = false;
        d.savedHere = true;
        d.savedHash = r.hash;
    }
}

// Each modified document is brought to the screen before its question. Nothing is discarded along
// the way: quit_ is set only after the last answer, so a no or Escape on a later file keeps all of
// them open.
void Editor::quit() {
    for (size_t i = 0; i < docs_.size(); ++i) {
        Document &d = *docs_[i];
        if (!d.modified()) continue;
        if (current_ != i) {
            current_ = i;
            d.invalidatePaint();
        }
        int a = ask(baseName(d.path) + " has unsaved changes. Quit without saving? (y)es, (n)o, (s)ave it", "yns");
        if (a == 's') {
            save(d);
            // Still modified means the save failed or was declined; quitting stops and the message
            // from save remains to be read.
            if (d.modified()) return;
        } else if (a != 'y') {
            message_ = "Not quitting";
            return;
        }
    }
    quit_ = true;
}

// findIndex is the place of the find command in its list, counted from 0. It is 1 after
// beginUndoStep alone and 2 when endFind comes between, so a change to such a list must change the
// index too. found is looked at only when the command itself succeeded.
bool Editor::reportSearchResult(const CommandList &l, size_t findIndex, uint8_t found) {
    uint8_t result = l.result(findIndex);
    if (result == 5) {
        message_ = "The search text is too long";
        return false;
    }
    if (result != 0) {
        message_ = std::string("Cannot search: ") + patternErrorName(result);
        return false;
    }
    if (found == 0) {
        message_ = "Not found: " + search_.text;
        return false;
    }
    return true;
}

// There are three ways through: a new search asks for its text; a repeat goes on with the open
// search of this document; and a repeat in a document without one starts afresh from its cursor
// with the stored text and options.
void Editor::find(bool again) {
    Document &d = current();
    if (!again || search_.text.empty()) {
        if (!searchPrompt("Find")) return;  // a new search: the open one is ended below
    } else if (d.searchHandle != nullptr) {
        // The list holds the address of found and fills it during the run, so the variable must
        // outlive the run.
        uint8_t found = 0;
        CommandList l;
        l.beginUndoStep().findNext(&d.searchHandle, &found).showCursor().end();
        if (ekhost::statusBits(runList(d, l)) & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) return;
        reportSearchResult(l, 1, found);
        return;
    }
    uint8_t found = 0;
    const int16_t options = search_.options();
    CommandList l;
    // The old search is ended before its handle is reused for the new one.
    l.beginUndoStep().endFind(&d.searchHandle).findFirst(options, search_.text.c_str(), &d.searchHandle, &found)
        .showCursor().end();
    if (ekhost::statusBits(runList(d, l)) & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) return;
    reportSearchResult(l, 2, found);
}

// An empty replacement is accepted and deletes the matches. The search is opened before the first
// question, so the user always sees the match being asked about.
void Editor::replace() {
    Document &d = current();
    if (!searchPrompt("Replace")) return;
    std::string replacement = search_.replacement;
    if (!prompt([] { return std::string("Replace with: "); }, replacement)) return;
    search_.replacement = replacement;

    uint8_t found = 0;
    CommandList open;
    open.beginUndoStep().endFind(&d.searchHandle).findFirst(search_.options(), search_.text.c_str(), &d.searchHandle, &found)
        .showCursor().end();
    if (ekhost::statusBits(runList(d, open)) & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) return;
    if (!reportSearchResult(open, 2, found)) return;

    int replaced = 0;
    std::string outcome;
    for (;;) {
        int a = ask("Replace this match? (y)es, (n)o, (a)ll the rest, (q)uit", "ynaq");
        if (a == 'y') {
            CommandList l;
            // Replacing and moving on are one list, hence one undo step for each answer. Result 1
            // belongs to the replacement, result 2 to the search.
            l.beginUndoStep().replace(&d.searchHandle, search_.replacement.c_str()).findNext(&d.searchHandle, &found)
                .showCursor().end();
            if (ekhost::statusBits(runList(d, l)) & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) return;
            // 255 marks a match on a protected line. It is not counted, and the search moves past
            // it.
            if (l.result(1) == 255) outcome = "; a protected line was left alone";
            else ++replaced;
            if (!reportSearchResult(l, 2, found)) break;
        } else if (a == 'n') {
            CommandList l;
            l.beginUndoStep().findNext(&d.searchHandle, &found).showCursor().end();
            if (ekhost::statusBits(runList(d, l)) & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) return;
            if (!reportSearchResult(l, 1, found)) break;
        } else if (a == 'a') {
            // Adds to the matches already confirmed one by one: two answers of y and five replaced
            // here are reported as 7.
            replaced += replaceAllFromMatch(d);
            break;
        } else {
            break;
        }
    }
    // Ending the search and its highlight is no step of its own to undo.
    CommandList close;
    close.endFind(&d.searchHandle).clearMatch().end();
    runWithoutUndo(d, close);
    // The not-found text that ends the loop is kept only if nothing was replaced; otherwise the
    // count takes its place.
    if (message_.empty() || replaced > 0) message_ = "Replaced " + std::to_string(replaced) + " matches" + outcome;
}

// From the current match on, every match is replaced in one batch search: one undo group.
int Editor::replaceAllFromMatch(Document &d) {
    uint8_t found = 0;
    const int16_t options = static_cast<int16_t>(search_.options() | EK_FIND_BATCH);
    CommandList open;
    // The cursor goes to the current match first, because the new search starts from the cursor
    // and must take in the match the user was just asked about. The new findFirst is command 4 of
    // this list.
    open.beginUndoStep().undoGroupBegin().cursorToMatch(1).endFind(&d.searchHandle)
        .findFirst(options, search_.text.c_str(), &d.searchHandle, &found).end();
    int replaced = 0;
    if (!(ekhost::statusBits(runList(d, open)) & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) &&
        reportSearchResult(open, 4, found)) {
        while (found != 0 && replaced < kMaxReplacements) {
            BlockRange match = d.handle()->matchRange;
            // The range is checked before each replacement, since every findNext may bring an
            // empty match, as a pattern with only optional parts can.
            if (samePos(match.start, match.end)) {  // an empty match would be replaced forever
                message_ = "Stopped at an empty match";
                break;
            }
            CommandList l;
            l.beginUndoStep().replace(&d.searchHandle, search_.replacement.c_str()).findNext(&d.searchHandle, &found).end();
            if (ekhost::statusBits(runList(d, l)) & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) break;
            if (l.result(1) != 255) ++replaced;
            if (l.result(2) != 0) {
                reportSearchResult(l, 2, found);
                break;
            }
        }
    }
    // Reached on every path, also after a failure, because the undo group begun above must be
    // closed or later edits would join it. d.run leaves a message set in the loop in place.
    CommandList close;
    close.beginUndoStep().clearMatch().endFind(&d.searchHandle).undoGroupEnd().showCursor().end();
    d.run(close);
    return replaced;
}

void Editor::goToLine() {
    Document &d = current();
    std::string text;
    const int32_t last = d.handle()->lineCount;
    if (!prompt([&] { return "Go to line (1-" + std::to_string(last) + "): "; }, text)) return;
    long n = std::strtol(text.c_str(), nullptr, 10);
    if (n < 1) n = 1;
    if (n > last) n = last;
    CommandList l;
    l.beginUndoStep().goToPosition(1, static_cast<int32_t>(n)).centerCursor().end();
    runList(d, l);
}

void Editor::copyToClipboard(bool cut) {
    Document &d = current();
    if (clipboard_ == nullptr) return;
    if (!blockShown(d)) {
        message_ = "No block is marked (Shift with the cursor keys marks one)";
        return;
    }
    Document &c = *clipboard_;
    c.handle()->options = kClipboardOptions;
    CommandList l;
    // A pasted block's last line is joined to the text after the cursor and passes its line-end
    // kind on to it; the one kind that must not travel so is the missing line end of a text's last
    // line. So the copy goes before a line break typed into the emptied clipboard (for a block that
    // ends at the start of a line), and a line break is typed at the block's end (for one that ends
    // with the last line of its text); typing at the end of a persistent block leaves the block as
    // it was. The clipboard holds the block as a stream (the lines of a line block with their line
    // ends) or, for a column block, as columns; the reset also resets the block mode, so the mode
    // is set after it.
    const bool columns = d.handle()->blockMode == EK_BLOCK_COLUMNS;
    // For a selected "ab" the clipboard text becomes ab and two line breaks, while the block is
    // still just ab.
    l.reset().setUndoLimit(0).type('\r').textStart().setBlockMode(columns ? EK_BLOCK_COLUMNS : EK_BLOCK_SELECTION)
        .copyFromInstance(d.focusedView());
    if (!columns) l.mark(3, 0).type('\r');
    l.end();
    // Run directly rather than through runList, whose messages speak of the user's text and not of
    // the clipboard.
    uint8_t bits = ekhost::statusBits(c.run(l));
    clearViewRows(c.focusedView());
    // Set anew by every copy: the reset has already dropped the earlier contents, so after a
    // failed copy paste must refuse.
    clipboardFilled_ = !(bits & (EK_STATUS_FAILED | EK_STATUS_NO_MEMORY)) && blockShown(c);
    if (!clipboardFilled_) {
        message_ = "Could not copy the block to the clipboard";
        return;
    }
    message_ = cut ? "Cut to the clipboard" : "Copied to the clipboard";
    // The text is deleted only once the clipboard is known to hold the block, so a failed copy
    // loses nothing. runList may replace the cut message, for example when the text is locked.
    if (cut) {
        CommandList del;
        del.beginUndoStep().deleteBlock(0).showCursor().end();
        runList(d, del);
    }
}

void Editor::paste() {
    Document &d = current();
    if (!clipboardFilled_) {
        message_ = "The clipboard is empty";
        return;
    }
    // Only the target text's block mode matters here; it decides where the cursor ends up after
    // the paste.
    const uint8_t mode = d.handle()->blockMode;
    CommandList l;
    l.beginUndoStep().copyFromInstance(clipboard_->focusedView()).hideBlock();
    // The pasted text becomes the block; the cursor goes to its end (a column block keeps the
    // cursor at its top left corner).
    if (mode != EK_BLOCK_COLUMNS) l.mark(3, 0);
    if (mode == EK_BLOCK_CHARS) l.charRight();  // the end of a character block is its last character
    l.showCursor().end();
    runList(d, l);
    clearViewRows(clipboard_->focusedView());
}

void Editor::bookmark(bool set) {
    std::string question = set ? "Set bookmark (0-9)?" : "Go to bookmark (0-9)?";
    int key;
    do {
        paintWith(&question);
        key = screen_.readKey();
    } while (key == -1 || key == KEY_RESIZE);
    // Any key but a digit cancels, Escape included.
    if (key < '0' || key > '9') return;
    const int16_t n = static_cast<int16_t>(key - '0');
    Document &d = current();
    CommandList l;
    if (set) setBookmarkCommands(n, l);
    else goToBookmarkCommands(n, l);
    runList(d, l);
    // Result 1 is that of the second command, so goToBookmarkCommands must keep the jump in that
    // place. A message left by runList takes precedence over the one for a bookmark that was set.
    if (!set && l.result(1) == 1) message_ = "Bookmark " + std::to_string(n) + " is not set";
    else if (set && message_.empty()) message_ = "Bookmark " + std::to_string(n) + " set";
}

void Editor::toggleSplit() {
    Document &d = current();
    if (d.viewCount() < 2) {
        d.split();
        message_ = "Two views of " + baseName(d.path) + ": Ctrl-W moves between them, F2 joins them";
    } else {
        d.unsplit();
    }
    // The rows change hands between text and status lines; the next paint lays the views out anew
    // on an empty screen.
    erase();
}

void Editor::switchFile(int delta) {
    if (docs_.size() < 2) {
        message_ = "Only one file is open";
        return;
    }
    const int n = static_cast<int>(docs_.size());
    // Adding n before the second % keeps the index from going negative, since % takes the sign of
    // its left side: from file 0 of 3 with delta -1, -1 becomes 2, the last file.
    current_ = static_cast<size_t>(((static_cast<int>(current_) + delta) % n + n) % n);
    current().invalidatePaint();
    erase();
    message_ = current().path;
}

void Editor::help() {
    screen_.showPage(helpLines());
    // The page was drawn over the text rows, so no document may assume that its rows are still on
    // the screen.
    for (auto &d : docs_) d->invalidatePaint();
}

// Both levels are reset: the documents forget which rows they have painted, and the screen forgets
// what the terminal shows.
void Editor::redraw() {
    for (auto &d : docs_) d->invalidatePaint();
    erase();
    screen_.forceFullRedraw();
}

// Written by hand and not derived from mapKey, so a changed key must be changed here as well.
std::vector<std::string> helpLines() {
    return {
        " ekedit keys",
        "",
        "  arrows Home End PgUp PgDn  move           Ctrl-Left/Right  by words",
        "  Ctrl-Home / Ctrl-End       text start/end Ctrl-G           go to line",
        "  Shift + a movement         mark a block   F6               block mode",
        "  Esc                        hide block and match highlight",
        "  Ctrl-C Ctrl-X Ctrl-V       copy cut paste Ctrl-A           mark all",
        "  Ctrl-D                     delete block   Alt-M or F4      move block here",
        "  Alt-D                      copy block here",
        "  Tab / Shift-Tab (block)    indent/unindent F7 F8 F9        upper/lower/toggle",
        "  Tab, Ctrl-T, Shift-Tab     tab, smart tab, previous stop",
        "  Insert                     insert or overwrite",
        "  Ctrl-Z / Ctrl-Y            undo / redo    Ctrl-]           matching bracket",
        "  Ctrl-F, F3                 find, again    (in the prompt: Alt-C case,",
        "  Ctrl-R                     replace         Alt-W word, Alt-P pattern)",
        "  Ctrl-K n / Ctrl-B n        set / go to bookmark n (0-9)",
        "  F2                         split or join  Ctrl-W           other view",
        "  Ctrl-N / Ctrl-P            next / previous file",
        "  Ctrl-S save   Ctrl-Q quit   Ctrl-L redraw   F1 this page",
    };
}

}  // namespace ekedit

// The editor: binds the kernel, opens the documents, runs the key loop, and carries out the
// actions that are more than one command list (files, prompts, search and replace, clipboard).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "ek_commands.h"
#include "languages.h"
#include "screen.h"

namespace ekedit {

struct SearchSettings {
    std::string text;
    std::string replacement;
    bool matchCase = false;
    bool wholeWord = false;
    bool pattern = false;
    int16_t options() const;  // EK_FIND_* bits of a forward search from the cursor over the text
};

class Editor {
public:
    Editor();
    ~Editor();
    Editor(const Editor &) = delete;
    Editor &operator=(const Editor &) = delete;

    // Opens the files (the sample when there are none) and edits them until the user quits.
    // Returns the process exit status.
    int run(const std::vector<std::string> &files);

private:
    bool bind();
    void open(const std::string &path);
    Document &current() { return *docs_[current_]; }

    void layout();
    void paint();
    // Paints everything; with a prompt line, it replaces the message line and takes the cursor.
    void paintWith(const std::string *promptLine);
    void handleKey(int key);
    // Runs a list on the focused view and reports failures on the message line.
    int16_t runList(Document &d, ekhost::CommandList &l);
    // Runs a list that is no step of its own (EK_OPT_LIST_NO_UNDO for its duration).
    int16_t runWithoutUndo(Document &d, ekhost::CommandList &l);
    bool blockShown(Document &d);
    void checkSavePoint(Document &d);
    int16_t indentWidth(const Document &d) const;

    void save(Document &d);
    void quit();
    void find(bool again);
    void replace();
    int replaceAllFromMatch(Document &d);
    void goToLine();
    void copyToClipboard(bool cut);
    void paste();
    void bookmark(bool set);
    void toggleSplit();
    void switchFile(int delta);
    void help();
    void redraw();

    // Reads a line on the message line; false when cancelled. extraKey may handle keys (the
    // search options) and return true; label() is drawn before every key.
    bool prompt(const std::function<std::string()> &label, std::string &text,
                const std::function<bool(int)> &extraKey = {});
    // One of the characters of answers (lower case), or 0 for Escape.
    int ask(const std::string &question, const std::string &answers);
    bool searchPrompt(const char *what);
    bool reportSearchResult(const ekhost::CommandList &l, size_t findIndex, uint8_t found);

    KernelInterface *ki_ = nullptr;
    KeywordRegistry keywords_;
    std::vector<std::unique_ptr<Document>> docs_;
    std::unique_ptr<Document> clipboard_;
    bool clipboardFilled_ = false;
    size_t current_ = 0;
    Screen screen_;
    std::string message_;
    bool quit_ = false;
    SearchSettings search_;
};

// The help page.
std::vector<std::string> helpLines();

}  // namespace ekedit

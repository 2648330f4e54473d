// The editor in a real terminal: tmux runs ekedit on copies of the fixture files, send-keys
// types, capture-pane reads the screen, and the saved files are compared byte for byte with the
// expected ones. A scenario whose kernel commands are not built yet is skipped, saying which.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"
#include "ek_view.h"

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string fixture(const std::string &name) { return readFile(std::string(EKEDIT_FIXTURES) + "/" + name); }

// Runs argv; its exit status, and its standard output in *out when out is given.
int runProgram(const std::vector<std::string> &argv, std::string *out = nullptr) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out != nullptr) *out = output;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Which kernel commands a scenario needs; those not built yet fail with EK_STATUS_FAILED.
enum class Feature { load, save, typing, undo, blocks, blockMove, clipboard, search, replace };

const char *featureName(Feature f) {
    switch (f) {
    case Feature::load: return "load text";
    case Feature::save: return "save text";
    case Feature::typing: return "type";
    case Feature::undo: return "undo";
    case Feature::blocks: return "extend and show blocks";
    case Feature::blockMove: return "move blocks";
    case Feature::clipboard: return "copy between instances and delete blocks";
    case Feature::search: return "search";
    case Feature::replace: return "replace";
    }
    return "?";
}

// Runs the feature's commands on a scratch instance; false when one of them failed.
bool kernelHas(Feature f) {
    KernelInterface *ki = ekhost::bindKernel(EK_INIT);
    if (ki == nullptr) return false;
    ekhost::ViewBuffer view, other;
    bool ok = ki->createInstance(0, view, ki) != 0 && ki->createInstance(0, other, ki) != 0;
    auto run = [&](ekhost::CommandList &l, EditView *v) {
        return (ekhost::statusBits(l.run(ki, v)) & EK_STATUS_FAILED) == 0;
    };
    ekhost::MemoryReader reader("foo bar\nfoo\n");
    ekhost::CommandList load;
    load.loadText(ekhost::ReadStream::callback, reader.userData()).end();
    ok = ok && run(load, view);
    void *search = nullptr;
    uint8_t found = 0;
    ekhost::CommandList l;
    switch (f) {
    case Feature::load: break;
    case Feature::save: {
        ekhost::MemoryWriter writer;
        l.saveText(ekhost::WriteStream::callback, writer.userData(), 1).end();
        ok = ok && run(l, view);
        break;
    }
    case Feature::typing: l.beginUndoStep().type('x').type('\r').backspace().deleteChar().end(); break;
    case Feature::undo: l.beginUndoStep().type('x').end().beginUndoStep().undo().redo().end(); break;
    case Feature::blocks: l.beginExtend().lineDown().extendToCursor().showBlock().hideBlock().end(); break;
    case Feature::blockMove: l.beginExtend().charRight().extendToCursor().lineDown().moveBlock().end(); break;
    case Feature::clipboard: {
        ekhost::CommandList mark;
        mark.beginExtend().lineDown().extendToCursor().showBlock().end();
        ok = ok && run(mark, view);
        ekhost::CommandList copy;
        copy.reset().copyFromInstance(view).end();
        ok = ok && run(copy, other);
        l.deleteBlock(0).copyFromInstance(other).end();
        break;
    }
    case Feature::search: l.findFirst(EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD, "foo", &search, &found).findNext(&search, &found)
                              .endFind(&search).end();
        break;
    case Feature::replace:
        l.findFirst(EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_FROM_CURSOR, "foo", &search, &found)
            .replace(&search, "bar").endFind(&search).end();
        break;
    }
    if (l.count() > 0) ok = ok && run(l, view);
    if (search != nullptr) {
        ekhost::CommandList end;
        end.endFind(&search).end();
        end.run(ki, view);
    }
    if (view->handle != nullptr) ki->releaseInstance(view->handle);
    if (other->handle != nullptr) ki->releaseInstance(other->handle);
    ekhost::releaseKernel(ki);
    return ok;
}

#define REQUIRE_KERNEL(...)                                                                    \
    do {                                                                                       \
        for (Feature f : {__VA_ARGS__})                                                        \
            if (!kernelHas(f)) GTEST_SKIP() << "the kernel cannot " << featureName(f) << " yet"; \
    } while (0)

// One tmux server with one pane running the editor.
class Terminal {
public:
    // The server's socket lives in the test's folder and goes with it.
    Terminal(const std::string &dir, int cols, int rows) : dir_(dir), socket_(dir + "/tmux.socket") {
        cols_ = cols;
        rows_ = rows;
        config_ = dir + "/tmux.conf";
        writeFile(config_, "set -g status off\nset -g remain-on-exit on\nset -g default-terminal screen\n"
                           "set -g history-limit 0\n");
    }
    ~Terminal() { tmux({"kill-server"}); }

    // Starts the editor with arguments, in the fixture folder.
    void start(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {"new-session", "-d", "-x", std::to_string(cols_), "-y", std::to_string(rows_),
                                         "-c", dir_, "--", "env", "EKEDIT_LEAK_REPORT=" + dir_ + "/leaks.txt",
                                         "TMPDIR=" + dir_, EKEDIT_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(tmux(argv), 0);
    }
    // Named keys (tmux key names: "C-s", "Down", "F2", "M-m").
    void keys(std::initializer_list<const char *> names) {
        std::vector<std::string> argv = {"send-keys", "-t", "0"};
        for (const char *n : names) argv.push_back(n);
        tmux(argv);
        settle();
    }
    // Literal text.
    void type(const std::string &text) {
        std::string t = text;
        if (!t.empty() && t.back() == ';') t.insert(t.size() - 1, "\\");  // a lone ; ends a tmux command
        tmux({"send-keys", "-t", "0", "-l", t});
        settle();
    }
    std::string screen() {
        std::string out;
        tmux({"capture-pane", "-p", "-t", "0"}, &out);
        return out;
    }
    std::string colouredScreen() {
        std::string out;
        tmux({"capture-pane", "-p", "-e", "-t", "0"}, &out);
        return out;
    }
    // Waits until the screen shows text (or does not, with present false).
    bool waitFor(const std::string &text, bool present = true, int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if ((screen().find(text) != std::string::npos) == present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits for the editor to end; its exit status, or -1 when it is still running.
    int waitForExit(int ms = 8000) {
        for (int waited = 0; waited < ms; waited += 20) {
            std::string dead;
            tmux({"display-message", "-p", "-t", "0", "#{pane_dead} #{pane_dead_status}"}, &dead);
            if (dead.rfind("1 ", 0) == 0) return std::atoi(dead.c_str() + 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    int tmux(const std::vector<std::string> &args, std::string *out = nullptr) {
        std::vector<std::string> argv = {EKEDIT_TMUX, "-S", socket_, "-f", config_};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, out);
    }
    // Keys are read one by one; the screen is compared after the editor has painted them.
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

    std::string dir_;
    std::string socket_;
    std::string config_;
    int cols_ = 80;
    int rows_ = 24;
};

class EditorInTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ekedit-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        term = std::make_unique<Terminal>(dir, 90, 20);
    }
    void TearDown() override {
        term.reset();
        if (!HasFailure()) {
            std::string cmd = "rm -rf '" + dir + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        } else {
            std::printf("kept %s for a look\n", dir.c_str());
        }
    }
    // Copies a fixture into the test folder; its path there.
    std::string copy(const std::string &name) {
        writeFile(path(name), fixture(name));
        return path(name);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    // Quits (answering y to an unsaved-changes question when asked) and expects a clean end:
    // exit status 0 and nothing the kernel allocated left over.
    void quit(bool expectQuestion) {
        term->keys({"C-q"});
        if (expectQuestion) {
            ASSERT_TRUE(term->waitFor("unsaved changes")) << term->screen();
            term->keys({"y"});
        }
        ASSERT_EQ(term->waitForExit(), 0) << term->screen();
        EXPECT_EQ(readFile(path("leaks.txt")), "");
    }
    void save(const std::string &name) {
        term->keys({"C-s"});
        ASSERT_TRUE(term->waitFor("Saved " + name)) << term->screen();
    }

    std::string dir;
    std::unique_ptr<Terminal> term;
};

}  // namespace

TEST_F(EditorInTerminal, EditAndSave) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::typing);
    copy("hello.c");
    term->start({"hello.c"});
    ASSERT_TRUE(term->waitFor("printf(\"hello\\n\");")) << term->screen();
    term->keys({"Down", "Down", "Down", "Down", "End", "Enter"});
    term->type("puts(\"bye\");");
    ASSERT_TRUE(term->waitFor("hello.c [+]")) << term->screen();
    save("hello.c");
    EXPECT_TRUE(term->waitFor("hello.c [+]", false)) << term->screen();
    EXPECT_EQ(readFile(path("hello.c")), fixture("hello_edited.c"));
    quit(false);
}

TEST_F(EditorInTerminal, UndoToTheOriginal) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::typing, Feature::undo);
    copy("hello.c");
    term->start({"hello.c"});
    ASSERT_TRUE(term->waitFor("int main")) << term->screen();
    term->keys({"Down", "Down", "End", "Enter"});
    term->type("x = 1");
    term->keys({"BSpace", "BSpace", "Up", "Home", "DC", "DC"});
    term->type("zz");
    ASSERT_TRUE(term->waitFor("zzt main")) << term->screen();
    for (int i = 0; i < 8; ++i) term->keys({"C-z"});
    ASSERT_TRUE(term->waitFor("hello.c [+]", false)) << term->screen();
    EXPECT_NE(term->screen().find("int main(void)"), std::string::npos);
    save("hello.c");
    EXPECT_EQ(readFile(path("hello.c")), fixture("hello.c"));
    // Redo brings back the cursor moves, then the typing, and with it the modified mark.
    term->keys({"C-y", "C-y"});
    EXPECT_TRUE(term->waitFor("hello.c [+]")) << term->screen();
    quit(true);
    EXPECT_EQ(readFile(path("hello.c")), fixture("hello.c"));
}

// Undoing past a save gives the text the file no longer holds: it counts as modified, though the
// kernel's own flag, restored by the undo, says otherwise.
TEST_F(EditorInTerminal, UndoPastASaveCountsAsModified) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::typing, Feature::undo);
    copy("hello.c");
    term->start({"hello.c"});
    ASSERT_TRUE(term->waitFor("int main")) << term->screen();
    term->type("x");
    save("hello.c");
    EXPECT_EQ(readFile(path("hello.c")), "x" + fixture("hello.c"));
    term->keys({"C-z"});
    ASSERT_TRUE(term->waitFor("#include <stdio.h>\n\nint")) << term->screen();
    EXPECT_TRUE(term->waitFor("hello.c [+]")) << term->screen();
    term->keys({"C-y"});
    EXPECT_TRUE(term->waitFor("hello.c [+]", false)) << term->screen();  // the saved text again
    quit(false);
}

TEST_F(EditorInTerminal, BlockMove) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::blocks, Feature::blockMove);
    copy("lines.txt");
    term->start({"lines.txt"});
    ASSERT_TRUE(term->waitFor("line5")) << term->screen();
    term->keys({"S-Down", "Down", "Down", "M-m"});  // mark line1, then move it before line4
    ASSERT_TRUE(term->waitFor("line3\nline1")) << term->screen();
    save("lines.txt");
    EXPECT_EQ(readFile(path("lines.txt")), fixture("lines_moved.txt"));
    quit(false);
}

TEST_F(EditorInTerminal, CutAndPasteThroughTheClipboard) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::blocks, Feature::clipboard);
    copy("lines.txt");
    term->start({"lines.txt"});
    ASSERT_TRUE(term->waitFor("line5")) << term->screen();
    term->keys({"S-Down", "S-Down", "C-x"});
    ASSERT_TRUE(term->waitFor("Cut")) << term->screen();
    term->keys({"Down", "C-v"});
    ASSERT_TRUE(term->waitFor("line3\nline1\nline2\nline4")) << term->screen();
    save("lines.txt");
    EXPECT_EQ(readFile(path("lines.txt")), fixture("lines_pasted.txt"));
    quit(false);
}

// The last line of a text without a line end, copied and pasted before other text: the line it
// is pasted into keeps its line end.
TEST_F(EditorInTerminal, PastingTheLastLineKeepsLineEnds) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::blocks, Feature::clipboard);
    copy("noeol.txt");
    term->start({"noeol.txt"});
    ASSERT_TRUE(term->waitFor("a\nb")) << term->screen();
    term->keys({"C-End", "S-Home", "C-c"});
    ASSERT_TRUE(term->waitFor("Copied")) << term->screen();
    term->keys({"C-Home", "C-v"});
    ASSERT_TRUE(term->waitFor("ba\nb")) << term->screen();
    save("noeol.txt");
    EXPECT_EQ(readFile(path("noeol.txt")), fixture("noeol_pasted.txt"));
    quit(false);
}

TEST_F(EditorInTerminal, SearchAndReplaceAll) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::search, Feature::replace);
    copy("words.txt");
    term->start({"words.txt"});
    ASSERT_TRUE(term->waitFor("nothing")) << term->screen();
    // Find, with the case option switched on in the prompt: the third line is found.
    term->keys({"C-f"});
    term->type("noth");
    term->keys({"Enter"});
    ASSERT_TRUE(term->waitFor("Ln 3/4, Col 5")) << term->screen();
    term->keys({"C-Home", "C-r", "M-c"});
    ASSERT_TRUE(term->waitFor("Replace [Case")) << term->screen();
    term->type("foo");
    term->keys({"Enter"});
    term->type("bar");
    term->keys({"Enter"});
    ASSERT_TRUE(term->waitFor("Replace this match?")) << term->screen();
    term->keys({"a"});
    ASSERT_TRUE(term->waitFor("Replaced 4 matches")) << term->screen();
    save("words.txt");
    EXPECT_EQ(readFile(path("words.txt")), fixture("words_replaced.txt"));
    // The whole replacement is one undo step.
    term->keys({"C-z"});
    EXPECT_TRUE(term->waitFor("foo bar foo")) << term->screen();
    quit(true);
}

TEST_F(EditorInTerminal, SplitViewShowsOneTextTwice) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::typing);
    copy("lines.txt");
    term->start({"lines.txt"});
    ASSERT_TRUE(term->waitFor("line5")) << term->screen();
    term->keys({"F2"});
    term->type("abc");
    auto count = [&](const std::string &s) {
        std::string screen = term->screen();
        size_t n = 0;
        for (size_t at = screen.find(s); at != std::string::npos; at = screen.find(s, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(term->waitFor("abcline1")) << term->screen();
    EXPECT_EQ(count("abcline1"), 2u) << term->screen();
    EXPECT_EQ(count("lines.txt [+]"), 2u) << term->screen();  // two status lines
    term->keys({"C-w", "Down"});
    term->type("XY");
    ASSERT_TRUE(term->waitFor("XYline2")) << term->screen();
    EXPECT_EQ(count("XYline2"), 2u) << term->screen();
    EXPECT_EQ(count("Ln 1/5, Col 4"), 1u) << term->screen();  // each view has its own cursor
    EXPECT_EQ(count("Ln 2/5, Col 3"), 1u) << term->screen();
    save("lines.txt");
    EXPECT_EQ(readFile(path("lines.txt")), fixture("lines_split.txt"));
    term->keys({"F2"});
    EXPECT_TRUE(term->waitFor("Ln 2/5, Col 3")) << term->screen();
    EXPECT_EQ(count("lines.txt"), 1u) << term->screen();
    quit(false);
}

TEST_F(EditorInTerminal, CrLfFileKeepsItsLineEnds) {
    REQUIRE_KERNEL(Feature::load, Feature::save, Feature::typing);
    copy("crlf.txt");
    term->start({"crlf.txt"});
    ASSERT_TRUE(term->waitFor("second")) << term->screen();
    save("crlf.txt");
    EXPECT_EQ(readFile(path("crlf.txt")), fixture("crlf.txt"));
    term->keys({"End"});
    term->type("!");
    term->keys({"Enter"});
    term->type("new");
    save("crlf.txt");
    EXPECT_EQ(readFile(path("crlf.txt")), fixture("crlf_edited.txt"));
    quit(false);
}

TEST_F(EditorInTerminal, TooLargeFileIsReportedAndKeptSafe) {
    REQUIRE_KERNEL(Feature::load);
    std::string big;
    for (int i = 0; i < 120000; ++i) big += "0123456789 this line is one of very many in a file too large for the kernel\n";
    writeFile(path("huge.txt"), big);
    term->start({"huge.txt"});
    ASSERT_TRUE(term->waitFor("too large")) << term->screen();
    EXPECT_TRUE(term->waitFor("huge.txt [+] [partial]")) << term->screen();
    // Saving asks first, since it would cut the file; no keeps it.
    term->keys({"C-s"});
    ASSERT_TRUE(term->waitFor("not loaded whole")) << term->screen();
    term->keys({"n"});
    EXPECT_TRUE(term->waitFor("Not saved")) << term->screen();
    quit(true);
    EXPECT_EQ(readFile(path("huge.txt")), big);
}

TEST_F(EditorInTerminal, QuitAsksBeforeDroppingUnsavedChanges) {
    REQUIRE_KERNEL(Feature::load, Feature::typing);
    copy("hello.c");
    term->start({"hello.c"});
    ASSERT_TRUE(term->waitFor("int main")) << term->screen();
    term->type("changed ");
    term->keys({"C-q"});
    ASSERT_TRUE(term->waitFor("has unsaved changes")) << term->screen();
    term->keys({"n"});
    ASSERT_TRUE(term->waitFor("Not quitting")) << term->screen();
    EXPECT_EQ(term->waitForExit(300), -1);  // still editing
    quit(true);
    EXPECT_EQ(readFile(path("hello.c")), fixture("hello.c"));
}

// `make run` opens ekedit without files: the embedded sample, coloured.
TEST_F(EditorInTerminal, WithoutFilesTheColouredSampleOpens) {
    REQUIRE_KERNEL(Feature::load);
    term->start({});
    ASSERT_TRUE(term->waitFor("A sample file in " + dir)) << term->screen();
    EXPECT_TRUE(term->waitFor("sample.c")) << term->screen();
    std::string coloured = term->colouredScreen();
    // "#include" and "struct" carry colours of their own; plain words do not.
    EXPECT_NE(coloured.find("m#include"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("mstruct"), std::string::npos) << coloured;
    quit(false);
}

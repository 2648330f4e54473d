// Loading files into documents and saving them: the bytes come back as they were, and every
// failure leaves the file on disk as it was, with a message.
#include "file_io.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace {

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file,
// so an expectation of "" alone does not prove that the file exists.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes on return, so the bytes can be read back by
// the next statement.
void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Names come in the order readdir gives them, unsorted, so the tests compare only lists of one
// name. Hidden names are included, which makes a leftover temporary file show up even if its name
// starts with a dot. A folder that cannot be opened gives an empty list.
std::vector<std::string> entriesOf(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

// Gives each test a new folder of its own under /tmp, removed afterwards whether the test passed
// or failed. The kernel pointer ki and the list docs come from KernelTest, so its SetUp runs first
// and its TearDown last.
class FileIo : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/ekedit-fileio-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        KernelTest::TearDown();
    }
    // A document loaded from path, with the load's result.
    ekedit::Document &load(const std::string &path, ekedit::LoadResult *result) {
        // The document is reached through docs, so the returned reference must not be used after
        // docs is cleared.
        docs.push_back(ekedit::Document::create(ki));
        ekedit::Document &d = *docs.back();
        *result = ekedit::loadFile(ki, d.focusedView(), path, d.notifiedWord());
        return d;
    }
    // Types at the cursor as a single undo step. The tests call it right after loading and expect
    // the text at the very start: "y" typed into "int x;" gives "yint x;".
    void type(ekedit::Document &d, const char *text) {
        ekhost::CommandList l;
        l.beginUndoStep().typeString(text).end();
        d.run(l);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string dir;
};

// Line ends of every kind, a missing final line end and the end-of-file byte are written back
// exactly as they were read.
TEST_F(FileIo, SaveWritesBackWhatWasLoaded) {
    // The entry with the nul byte passes its length, 9, because a string built from the bare
    // literal would end at the nul and hold only "nul".
    const std::string contents[] = {
        "a\r\nb\r\n",          "one\ntwo",       "x\r\ny\n\rz\rw\n", "text\n\x1a",
        "",                    "\n\n\n",         "tab\there\r\n",    std::string("nul\0byte\n", 9),
    };
    for (const std::string &bytes : contents) {
        SCOPED_TRACE(testing::Message() << "contents [" << bytes << "]");
        writeFile(path("in.txt"), bytes);
        ekedit::LoadResult r;
        ekedit::Document &d = load(path("in.txt"), &r);
        // Only notLoaded is turned into a failed status here; every other kind passes as 0 and is
        // judged by the expectations that follow.
        EKEDIT_REQUIRE_KERNEL(r.kind == ekedit::LoadResult::notLoaded ? EK_STATUS_FAILED : 0, "load text");
        EXPECT_EQ(r.kind, ekedit::LoadResult::loaded);
        EXPECT_TRUE(r.complete());
        EXPECT_FALSE(d.modified());
        // Saving goes to a second file, so the comparison cannot succeed just because the input
        // was never touched.
        ekedit::SaveResult s = ekedit::saveFile(ki, d.focusedView(), path("out.txt"));
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(readFile(path("out.txt")), bytes);
        EXPECT_EQ(s.bytes, static_cast<long long>(bytes.size()));
        // The digest of the saved bytes is the digest of the text, read back through the kernel.
        ekedit::ContentHash h;
        ASSERT_TRUE(ekedit::textContentHash(ki, d.focusedView(), &h));
        EXPECT_EQ(h, s.hash);
        // Ends the use of d; the next round loads into a new document.
        docs.clear();
    }
}

TEST_F(FileIo, SaveReplacesTheFileAndKeepsItsPermissions) {
    writeFile(path("f.c"), "int x;\r\n");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // created with default permissions would be noticed.
    ASSERT_EQ(chmod(path("f.c").c_str(), 0640), 0);
    ekedit::LoadResult r;
    ekedit::Document &d = load(path("f.c"), &r);
    ASSERT_EQ(r.kind, ekedit::LoadResult::loaded) << r.message;
    type(d, "y");
    EXPECT_TRUE(d.modified());
    // Taken after the edit but before the save, to show that the digest reported by saving belongs
    // to the edited text.
    ekedit::ContentHash before;
    ASSERT_TRUE(ekedit::textContentHash(ki, d.focusedView(), &before));
    ekedit::SaveResult s = ekedit::saveFile(ki, d.focusedView(), path("f.c"));
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(readFile(path("f.c")), "yint x;\r\n");
    EXPECT_EQ(s.hash, before);
    struct stat st;
    ASSERT_EQ(stat(path("f.c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"f.c"});  // no temporary file is left
}

TEST_F(FileIo, SaveThroughASymbolicLinkReplacesTheTarget) {
    writeFile(path("real.txt"), "old\n");
    // The link target is relative, and is resolved from the folder of the link, not from the
    // working directory of the test.
    ASSERT_EQ(symlink("real.txt", path("link.txt").c_str()), 0);
    ekedit::LoadResult r;
    ekedit::Document &d = load(path("link.txt"), &r);
    type(d, "new ");
    ASSERT_TRUE(ekedit::saveFile(ki, d.focusedView(), path("link.txt")).ok);
    struct stat st;
    // lstat describes the link itself; stat would follow it and report a regular file even when
    // the link is intact.
    ASSERT_EQ(lstat(path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(path("real.txt")), "new old\n");
}

TEST_F(FileIo, NewFileStartsEmptyAndIsCreatedBySaving) {
    ekedit::LoadResult r;
    ekedit::Document &d = load(path("fresh.txt"), &r);
    EXPECT_EQ(r.kind, ekedit::LoadResult::newFile);
    EXPECT_TRUE(r.complete());
    EXPECT_NE(r.message.find("New file"), std::string::npos);
    // The typed \r splits the line and is saved as \r\n, while the last line, which was never
    // ended, is saved without a line end.
    type(d, "hello\rworld");
    ekedit::SaveResult s = ekedit::saveFile(ki, d.focusedView(), path("fresh.txt"));
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(readFile(path("fresh.txt")), "hello\r\nworld");
    struct stat st;
    ASSERT_EQ(stat(path("fresh.txt").c_str(), &st), 0);
    // umask can only be read by setting it, so it is cleared and put back at once. With a mask of
    // 022 the expected mode is 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// A write that fails part way (here the second piece of a text of several pieces) leaves the
// original file untouched and no temporary file behind.
TEST_F(FileIo, FailedWriteLeavesTheOriginalFile) {
    std::string original;
    // About 92 KB in all, so that the save needs more than one write call and failing at the
    // second one is possible.
    for (int i = 0; i < 3000; ++i) original += "line " + std::to_string(i) + " of the original text\n";
    writeFile(path("big.txt"), original);
    ekedit::LoadResult r;
    ekedit::Document &d = load(path("big.txt"), &r);
    ASSERT_EQ(r.kind, ekedit::LoadResult::loaded) << r.message;
    type(d, "changed ");
    // 1 fails before any text is written, 2 after a first piece has gone out. The same edited
    // document serves both rounds.
    for (int failAt : {1, 2}) {
        SCOPED_TRACE(failAt);
        ekedit::SaveResult s = ekedit::saveFile(ki, d.focusedView(), path("big.txt"),
                                                [&](ekhost::WriteStream &w) { w.failAtCall(failAt); });
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find("unchanged"), std::string::npos) << s.message;
        EXPECT_EQ(readFile(path("big.txt")), original);
        EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"big.txt"});
    }
}

TEST_F(FileIo, SaveFailuresGiveAMessage) {
    writeFile(path("ok.txt"), "x\n");
    ekedit::LoadResult r;
    ekedit::Document &d = load(path("ok.txt"), &r);
    struct Case {
        std::string target;
        const char *words;
    };
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    // The first target lies in a folder that does not exist, the second is itself a folder.
    const Case cases[] = {
        {path("missing/dir/x.txt"), "cannot create"},
        {path("sub"), "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        ekedit::SaveResult s = ekedit::saveFile(ki, d.focusedView(), c.target);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find(c.words), std::string::npos) << s.message;
    }
    EXPECT_EQ(readFile(path("ok.txt")), "x\n");
}

TEST_F(FileIo, ADirectoryIsNoTextToLoad) {
    ASSERT_EQ(mkdir(path("adir").c_str(), 0755), 0);
    ekedit::LoadResult r;
    load(path("adir"), &r);
    EXPECT_EQ(r.kind, ekedit::LoadResult::readFailed);
    EXPECT_FALSE(r.complete());
    EXPECT_NE(r.message.find("directory"), std::string::npos) << r.message;
}

TEST_F(FileIo, AnUnreadableFileGivesAMessageAndAnIncompleteText) {
    // Root may read a file whatever its mode bits say, so the load would succeed.
    if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop reading";
    writeFile(path("secret.txt"), "x\n");
    // The clean-up can still delete this file, since removal depends on the permissions of the
    // folder.
    ASSERT_EQ(chmod(path("secret.txt").c_str(), 0), 0);
    ekedit::LoadResult r;
    load(path("secret.txt"), &r);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.kind, ekedit::LoadResult::readFailed);
    EXPECT_NE(r.message.find("Permission denied"), std::string::npos) << r.message;
}

// Lines over the kernel's limit are cut: the load says so and the text is marked modified.
TEST_F(FileIo, LongLinesAreCutAndReported) {
    writeFile(path("long.txt"), "short\n" + std::string(1500, 'x') + "\nend\n");
    ekedit::LoadResult r;
    ekedit::Document &d = load(path("long.txt"), &r);
    EXPECT_TRUE(r.linesCut);
    EXPECT_FALSE(r.complete());
    EXPECT_NE(r.message.find("cut"), std::string::npos) << r.message;
    EXPECT_TRUE(d.modified());
    // The excess characters are dropped, not carried over to a new line, and the line after the
    // long one is unharmed.
    EXPECT_EQ(savedForm(d), "short\n" + std::string(EK_MAX_LINE_LENGTH, 'x') + "\nend\n");
}

// A file larger than the kernel's 1000 chunks: only its first part is loaded, the text is marked
// modified, and the message says how much is there.
TEST_F(FileIo, TooLargeFileLoadsPartlyAndSaysSo) {
    std::string line(79, 'z');
    line += '\n';
    std::string big;
    // Each line is 80 bytes, so 1000 chunks hold at most 8192000 / 80 = 102400 of the 120000
    // lines.
    for (int i = 0; i < 120000; ++i) big += line;  // 9.6 MB, beyond 1000 chunks of 8192 bytes
    writeFile(path("huge.txt"), big);
    ekedit::LoadResult r;
    ekedit::Document &d = load(path("huge.txt"), &r);
    EXPECT_EQ(r.kind, ekedit::LoadResult::tooLarge) << r.message;
    EXPECT_FALSE(r.complete());
    EXPECT_NE(r.message.find("too large"), std::string::npos);
    EXPECT_TRUE(d.modified());
    // The exact count depends on how lines are packed into chunks, so it is only bracketed here;
    // the message must then name the count the kernel really holds.
    EXPECT_GT(d.handle()->lineCount, 1000);
    EXPECT_LT(d.handle()->lineCount, 120000);
    EXPECT_NE(r.message.find(std::to_string(d.handle()->lineCount)), std::string::npos) << r.message;
}

// The classifiers and end-state callbacks of C/C++, Python and shell, the shipped keyword files
// as the kernel reads them, and colouring through the display entry point.
#include "classifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel_fixture.h"
#include "languages.h"

using ekedit::Language;

namespace {

// One letter per class, to write expected classes as strings.
char letterOf(uint8_t cls) {
    // Classes outside the list come back as a question mark, which no expected string contains, so
    // an unexpected class shows as a mismatch.
    switch (cls) {
    case ekedit::kClassComment: return 'c';
    case ekedit::kClassString: return 's';
    case ekedit::kClassWord: return 'w';
    case ekedit::kClassNumber: return 'n';
    case ekedit::kClassKeyword: return 'k';
    case ekedit::kClassType: return 't';
    case ekedit::kClassPreprocessor: return 'p';
    case ekedit::kClassConstant: return 'K';
    case ekedit::kClassBuiltin: return 'b';
    case ekedit::kClassVariable: return 'v';
    case ekedit::kClassPlain: return '.';
    default: break;
    }
    return '?';
}

// A keyword set whose lookup knows a few words of every language.
uint8_t EK_CALL fakeLookup(KeywordSet *, const uint8_t *word, int16_t length) {
    // The word is a slice of the line with no terminating zero, so the length has to be used.
    const std::string w(reinterpret_cast<const char *>(word), static_cast<size_t>(length));
    for (const char *k : {"int", "return", "if", "then", "fi", "def", "while", "for", "in"})
        if (w == k) return ekedit::kClassKeyword;
    if (w == "echo" || w == "print") return ekedit::kClassBuiltin;
    if (w == "None") return ekedit::kClassConstant;
    return EK_CLASS_NO_KEYWORD;
}

struct Scanned {
    std::string classes;
    uint8_t endState;
};

// Runs the scanner over one line with fakeLookup as its only keyword source. The scanner writes
// one class byte per text byte into the string, which is then turned into letters in place.
Scanned scan(Language language, const std::string &line, uint8_t state) {
    KeywordSet set{};
    set.lookupKeyword = fakeLookup;
    std::string classes(line.size(), 0);
    Scanned s;
    s.endState = ekedit::scanLine(language, reinterpret_cast<const uint8_t *>(line.data()), static_cast<int>(line.size()),
                                  state, reinterpret_cast<uint8_t *>(&classes[0]), &set);
    for (char &c : classes) c = letterOf(static_cast<uint8_t>(c));
    s.classes = classes;
    return s;
}

struct Case {
    Language language;
    const char *line;
    uint8_t startState;
    const char *classes;
    uint8_t endState;
};

const Case kCases[] = {
    // C and C++
    {Language::c, "int x = 42; // hi", 0, "kkk.w...nn..ccccc", 0},
    {Language::c, "return a/b;", 0, "kkkkkk.w.w.", 0},
    {Language::c, "x /* open", 0, "w.ccccccc", ekedit::kStateCComment},
    {Language::c, "still open", ekedit::kStateCComment, "cccccccccc", ekedit::kStateCComment},
    {Language::c, "end */ y", ekedit::kStateCComment, "cccccc.w", 0},
    {Language::c, "/* a */ b /* c", 0, "ccccccc.w.cccc", ekedit::kStateCComment},
    {Language::c, "s = \"a\\\"/*\"; c = '\\'';", 0, "w...sssssss..w...ssss.", 0},
    {Language::c, "#include <stdio.h>", 0, "pppppppp.sssssssss", 0},
    {Language::c, "  # define N 0x1Fu", 0, "..pppppppp.w.nnnnn", 0},
    {Language::c, "f(1.5e-3, .5, 07);", 0, "w.nnnnnn..nn..nn..", 0},
    {Language::c, "a = b # c", 0, "w...w...w", 0},  // a hash inside a line is no directive
    {Language::c, "", ekedit::kStateCComment, "", ekedit::kStateCComment},
    // Python
    {Language::python, "def f(x):  # note", 0, "kkk.w.w....cccccc", 0},
    {Language::python, "s = \"\"\"doc", 0, "w...ssssss", ekedit::kStatePyTripleDouble},
    {Language::python, "more ''' text", ekedit::kStatePyTripleDouble, "sssssssssssss", ekedit::kStatePyTripleDouble},
    {Language::python, "end\"\"\" + 1", ekedit::kStatePyTripleDouble, "ssssss...n", 0},
    {Language::python, "x = r'a\\'b' + b\"#\"", 0, "w...sssssss...ssss", 0},
    {Language::python, "t = '''x", 0, "w...ssss", ekedit::kStatePyTripleSingle},
    {Language::python, "@app.route", 0, "pppppppppp", 0},
    {Language::python, "print(None)", 0, "bbbbb.KKKK.", 0},
    // Shell
    {Language::shell, "echo $HOME # c", 0, "bbbb.vvvvv.ccc", 0},
    {Language::shell, "a=#b ${x} $1", 0, "w..w.vvvv.vv", 0},
    {Language::shell, "if [ -f x ]; then", 0, "kk....w.w....kkkk", 0},
    {Language::shell, "x='open", 0, "w.sssss", ekedit::kStateShSingle},
    {Language::shell, "still' done", ekedit::kStateShSingle, "ssssss.wwww", 0},
    {Language::shell, "msg=\"a $b", 0, "www.sssss", ekedit::kStateShDouble},
    {Language::shell, "\\# 10 x1", 0, "...nn.ww", 0},
    {Language::shell, "cd /usr/bin/echo", 0, "ww..www.www.wwww", 0},
    // Plain text is never coloured.
    {Language::plain, "int /* x", 0, "........", 0},
};

}  // namespace

TEST(Classifier, ClassesAndEndStatesOfLines) {
    for (const Case &c : kCases) {
        // The trace names the failing row, since all cases share the same expectations.
        SCOPED_TRACE(testing::Message() << "line [" << c.line << "] from state " << int(c.startState));
        Scanned s = scan(c.language, c.line, c.startState);
        EXPECT_EQ(s.classes, c.classes);
        // Cast to int because gtest prints a uint8_t as a character.
        EXPECT_EQ(int(s.endState), int(c.endState));
    }
}

// The two callbacks the kernel receives agree with each other for every case: the end state the
// kernel stores is the one the classifier started the next line from.
TEST(Classifier, CallbacksAgreeWithTheScanner) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.line);
        const auto *text = reinterpret_cast<const uint8_t *>(c.line);
        const int16_t n = static_cast<int16_t>(std::strlen(c.line));
        // The end-state callback gets no class buffer or keyword set, so it must find the same
        // state from the text and the start state alone.
        EXPECT_EQ(int(ekedit::endStateFor(c.language)(n, text, c.startState)), int(c.endState));
        KeywordSet set{};
        set.lookupKeyword = fakeLookup;
        std::string classes(static_cast<size_t>(n), 0);
        ekedit::classifierFor(c.language)(reinterpret_cast<uint8_t *>(&classes[0]), n, text, c.startState, &set);
        for (char &x : classes) x = letterOf(static_cast<uint8_t>(x));
        EXPECT_EQ(classes, c.classes);
    }
}

TEST(Classifier, UnknownStatesStartAsNormalAndLongWordsAreNotLookedUp) {
    // A state this language never produces (the kernel's "unknown" 255 included) is a fresh start.
    EXPECT_EQ(scan(Language::c, "x */ y", 255).classes, "w....w");
    EXPECT_EQ(int(scan(Language::python, "x", 7).endState), 0);
    // One letter over kMaxKeywordLength: the shortest word that must skip the lookup. The lambda
    // fails the test if it is called.
    std::string longWord(ekedit::kMaxKeywordLength + 1, 'i');
    KeywordSet set{};
    set.lookupKeyword = [](KeywordSet *, const uint8_t *, int16_t) -> uint8_t {
        ADD_FAILURE() << "looked up";
        return 0;
    };
    std::string classes(longWord.size(), 0);
    ekedit::scanLine(Language::c, reinterpret_cast<const uint8_t *>(longWord.data()), static_cast<int>(longWord.size()), 0,
                     reinterpret_cast<uint8_t *>(&classes[0]), &set);
    // The buffer holds raw class bytes here, as scan() and its letters are not used.
    EXPECT_EQ(classes[0], char(ekedit::kClassWord));
}

TEST(Languages, ChosenByExtension) {
    EXPECT_EQ(ekedit::languageForPath("/x/a.c"), Language::c);
    EXPECT_EQ(ekedit::languageForPath("b.HPP"), Language::c);
    EXPECT_EQ(ekedit::languageForPath("dir.d/tool.py"), Language::python);
    EXPECT_EQ(ekedit::languageForPath("run.sh"), Language::shell);
    EXPECT_EQ(ekedit::languageForPath("notes.txt"), Language::plain);
    EXPECT_EQ(ekedit::languageForPath("Makefile"), Language::plain);
    EXPECT_EQ(ekedit::languageForPath(".bashrc"), Language::plain);  // a leading dot is no extension
}

// ---- the keyword files through the kernel ------------------------------------------------------

class KeywordFiles : public KernelTest {
protected:
    // The registry put its sets into the kernel's table, so it lets go of them before the base
    // fixture takes itself down.
    void TearDown() override {
        registry.release();
        KernelTest::TearDown();
    }
    // Calls the registered set's own lookup directly, using the language's id as the index into
    // fixedKeywordSets; registerAll must have run first. No text is classified, so a result comes
    // from the keyword set alone.
    uint8_t lookup(Language language, const char *word) {
        KeywordSet *set = &ki->fixedKeywordSets[registry.idFor(language)];
        return set->lookupKeyword(set, reinterpret_cast<const uint8_t *>(word), static_cast<int16_t>(std::strlen(word)));
    }
    ekedit::KeywordRegistry registry;
};

TEST_F(KeywordFiles, SectionsGiveTheirClasses) {
    std::string problems;
    registry.registerAll(ki, {EKEDIT_KEYWORD_DIR}, &problems);
    EXPECT_EQ(problems, "");
    // The counts agree with the classes looked up below: keyword, type and constant for C,
    // keyword, constant and builtin for Python, keyword and builtin for shell.
    EXPECT_EQ(registry.groupCount(Language::c), 3);
    EXPECT_EQ(registry.groupCount(Language::python), 3);
    EXPECT_EQ(registry.groupCount(Language::shell), 2);
    EXPECT_EQ(lookup(Language::c, "while"), ekedit::kClassKeyword);
    EXPECT_EQ(lookup(Language::c, "static_assert"), ekedit::kClassKeyword);
    EXPECT_EQ(lookup(Language::c, "uint32_t"), ekedit::kClassType);
    EXPECT_EQ(lookup(Language::c, "nullptr"), ekedit::kClassConstant);
    EXPECT_EQ(lookup(Language::c, "While"), EK_CLASS_NO_KEYWORD);  // case matters
    EXPECT_EQ(lookup(Language::c, "main"), EK_CLASS_NO_KEYWORD);
    EXPECT_EQ(lookup(Language::python, "lambda"), ekedit::kClassKeyword);
    EXPECT_EQ(lookup(Language::python, "None"), ekedit::kClassConstant);
    EXPECT_EQ(lookup(Language::python, "len"), ekedit::kClassBuiltin);
    EXPECT_EQ(lookup(Language::shell, "esac"), ekedit::kClassKeyword);
    EXPECT_EQ(lookup(Language::shell, "printf"), ekedit::kClassBuiltin);
    // The comment lines above the first section are no words.
    EXPECT_EQ(lookup(Language::c, "Keyword"), EK_CLASS_NO_KEYWORD);
    // Plain text has no keyword set, which id 0 stands for.
    EXPECT_EQ(registry.idFor(Language::plain), 0);
}

TEST_F(KeywordFiles, MissingFilesStillColourCommentsAndStrings) {
    std::string problems;
    registry.registerAll(ki, {"/nonexistent-dir"}, &problems);
    EXPECT_NE(problems.find("c.txt"), std::string::npos);
    EXPECT_EQ(registry.groupCount(Language::c), 0);
    // The set is registered although it has no words: a nonzero id lets the kernel still run the
    // language's classifier, and a lookup answers no keyword.
    EXPECT_NE(registry.idFor(Language::c), 0);
    EXPECT_EQ(lookup(Language::c, "while"), EK_CLASS_NO_KEYWORD);
}

// An open comment is carried from line to line by the kernel's line states: the display of a
// line inside a comment reports the comment class from its first column.
TEST_F(KeywordFiles, DisplayCarriesAnOpenCommentAcrossLines) {
    registry.registerAll(ki, {EKEDIT_KEYWORD_DIR}, nullptr);
    int16_t status;
    ekedit::Document &d = newDocument("int a; /* one\ntwo\nthree */ return\n", &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    ekhost::CommandList select;
    // Registering makes the set available; this command makes the document use it.
    select.selectKeywordSet(registry.idFor(Language::c)).end();
    d.run(select);

    std::vector<uint8_t> text(2048);
    std::vector<DisplayRun> runs(64);
    DisplayLine line{};
    // The caller owns both buffers, and line keeps pointers to them, so neither vector may be
    // resized while line is in use.
    line.textBuffer = text.data();
    line.textBufferSize = static_cast<int16_t>(text.size());
    line.runs = runs.data();
    line.runCapacity = static_cast<int16_t>(runs.size());
    ki->prepareDisplay(0, &line, d.focusedView());
    // Fetches line n and finds the run that covers a visual column: the first whose lastColumn is
    // not below it. With runs ending at 3 and 7, column 5 belongs to the second. 255 means no run
    // reaches the column.
    auto classAt = [&](int32_t n, int column) {
        EXPECT_EQ(ki->getDisplayLine(&line, n, d.focusedView()), 1);
        for (int i = 0; i < line.runCount; ++i)
            if (runs[static_cast<size_t>(i)].lastColumn >= column) return runs[static_cast<size_t>(i)].runClass;
        return uint8_t{255};
    };
    EXPECT_EQ(classAt(1, 1), ekedit::kClassType);
    // Column 8 is the slash that opens the comment, after the seven columns of "int a; ".
    EXPECT_EQ(classAt(1, 8), ekedit::kClassComment);
    EXPECT_EQ(classAt(2, 1), ekedit::kClassComment);
    EXPECT_EQ(classAt(3, 1), ekedit::kClassComment);
    // The comment ends at column 8 and return fills columns 10 to 15, so column 12 lies inside the
    // keyword.
    EXPECT_EQ(classAt(3, 12), ekedit::kClassKeyword);
    // Closing the comment on line 1 recolours the lines below it.
    ekhost::CommandList edit;
    edit.beginUndoStep().goToPosition(14, 1).typeString(" */").end();
    EKEDIT_REQUIRE_KERNEL(d.run(edit), "type");
    // The text has changed, so the display is prepared again before the next fetch, as for a new
    // paint.
    ki->prepareDisplay(0, &line, d.focusedView());
    EXPECT_EQ(classAt(2, 1), ekedit::kClassWord);
}

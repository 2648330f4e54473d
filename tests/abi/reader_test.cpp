// The text reader's positions through the binary interface: seeking into a two-byte line end,
// seeking to the end with any origin other than 0 and 1, and reading from beyond the text.
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

class Reader : public EditingTest {
protected:
    std::string read(TextReader *reader, int16_t capacity) {
        std::vector<uint8_t> buffer(static_cast<size_t>(capacity), 0xee);
        int16_t count = -1;
        CommandList l;
        l.readText(reader, buffer.data(), capacity, &count).end();
        runOk(l);
        return std::string(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(count < 0 ? 0 : count));
    }
    void seek(TextReader *reader, int32_t offset, int16_t origin) {
        CommandList l;
        l.seekReader(reader, offset, origin).end();
        runOk(l);
        EXPECT_EQ(l.result(0), 0);
    }
    static std::vector<int32_t> fields(const TextReader &r) { return {r.offset, r.column, r.line, r.split}; }
};

TEST_F(Reader, SeekingIntoALineEndStandsBetweenItsBytes) {
    ekhost::MemoryReader source("ab\r\ncd\n\rx");
    CommandList l;
    l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
    runOk(l);
    struct Case {
        int32_t offset;
        std::vector<int32_t> reader;  // offset, column, line, split
        std::string rest;
    };
    const Case cases[] = {
        {3, {3, 3, 1, 0}, "\ncd\n\rx"},  // after the CR: column length + 1
        {4, {4, 0, 2, 0}, "cd\n\rx"},
        {7, {7, 3, 2, 0}, "\rx"},       // inside the LF CR of line 2
        {9, {9, 0, 4, 0}, ""},         // the exact end: after the last line
        {50, {9, 0, 4, 0}, ""},         // past the end: the reader ends after the last byte
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        TextReader reader{0, 0, 1, 0};
        seek(&reader, c.offset, 0);
        EXPECT_EQ(fields(reader), c.reader);
        EXPECT_EQ(read(&reader, 100), c.rest);
    }
    // Any origin other than 0 and 1 is the end; the offset is ignored.
    for (int16_t origin : {2, 3, -1}) {
        SCOPED_TRACE(origin);
        TextReader reader{0, 0, 1, 0};
        seek(&reader, 4, origin);
        EXPECT_EQ(+reader.offset, 9);
        EXPECT_EQ(read(&reader, 100), "");
    }
}

TEST_F(Reader, AReaderBeyondTheTextReadsNothingAndStaysPut) {
    load({"one", "two"});
    TextReader reader{5, 2, 9, 0};
    EXPECT_EQ(read(&reader, 10), "");
    EXPECT_EQ(fields(reader), std::vector<int32_t>({5, 2, 9, 0}));
}

}  // namespace

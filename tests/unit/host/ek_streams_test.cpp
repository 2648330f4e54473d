// The stream sources and sinks: how userData finds a stream, piece sizes, injected failures, and
// the memory and file forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ek_streams.h"

namespace {

using ekhost::MemoryReader;
using ekhost::MemoryWriter;

// Reads through the callback as the kernel does, with capacity 8192, until the end or a failure.
std::vector<int16_t> drain(int32_t userData, std::string *out) {
    std::vector<int16_t> results;
    uint8_t buffer[EK_STREAM_PIECE];
    for (;;) {
        int16_t n = ekhost::readStream(EK_STREAM_PIECE, buffer, userData);
        // Stored before the end check, so the list also holds the final zero or negative result.
        results.push_back(n);
        if (n <= 0) return results;
        out->append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
    }
}

TEST(HostStreams, PieceSizesLimitWhatEachReadDelivers) {
    struct Case {
        std::vector<int> pieces;
        // Piece sizes are used in rotation and cut to what is left: {3, 1} over ten bytes gives 3,
        // 1, 3, 1, then 2 where 3 was due, then 0 at the end.
        std::vector<int16_t> results;
    } cases[] = {
        {{}, {10, 0}},
        {{4}, {4, 4, 2, 0}},
        {{3, 1}, {3, 1, 3, 1, 2, 0}},
        {{2, 0}, {2, 0}},  // an empty piece ends the stream early for the kernel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pieces " << testing::PrintToString(c.pieces));
        MemoryReader source("0123456789");
        source.setPieceSizes(c.pieces);
        std::string got;
        EXPECT_EQ(drain(source.userData(), &got), c.results);
        // Compared as a prefix because the {2, 0} case stops after "01".
        EXPECT_EQ(got, std::string("0123456789").substr(0, got.size()));
        // The source records the capacity it was offered, not the piece it delivered, and does so
        // for the ending call too.
        EXPECT_EQ(source.capacities(), std::vector<int16_t>(c.results.size(), EK_STREAM_PIECE));
        EXPECT_EQ(source.calls(), static_cast<int>(c.results.size()));
    }
}

TEST(HostStreams, ReadFailsAtTheChosenCall) {
    struct Case {
        bool forever;
        std::vector<int16_t> results;
    } cases[] = {{false, {2, -7, 2, 2, 0, 0}}, {true, {2, -7, -7, -7, -7, -7}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.forever ? "forever" : "once");
        MemoryReader source("abcdef");
        source.setPieceSize(2);
        // The failing call consumes no data: after "ab" and -7, the one-time case goes on with
        // "cd" and "ef", then reports the end twice.
        source.failAtCall(2, c.forever, -7);
        uint8_t buffer[8];
        std::vector<int16_t> results;
        // A fixed number of calls is made because drain would stop at the first failure and never
        // show what follows it.
        for (size_t i = 0; i < c.results.size(); ++i) results.push_back(ekhost::readStream(8, buffer, source.userData()));
        EXPECT_EQ(results, c.results);
    }
}

TEST(HostStreams, WriterCollectsBytesAndFailsAtTheChosenCall) {
    MemoryWriter sink;
    const uint8_t bytes[] = "line\r\n";
    EXPECT_EQ(ekhost::writeStream(4, bytes, sink.userData()), 4);
    // The call number counts from here, not from the sink's creation, so 1 means the next write
    // although one was already made.
    sink.failAtCall(1);
    EXPECT_LT(ekhost::writeStream(2, bytes + 4, sink.userData()), 0);
    EXPECT_EQ(ekhost::writeStream(2, bytes + 4, sink.userData()), 2);
    EXPECT_EQ(sink.bytes(), "line\r\n");
    // The failed write is listed with its count, though its bytes were not kept; the retry
    // supplied them.
    EXPECT_EQ(sink.counts(), (std::vector<int16_t>{4, 2, 2}));
}

TEST(HostStreams, UserDataNamesOnlyLiveStreamsOfTheRightDirection) {
    uint8_t buffer[4];
    int32_t gone;
    {
        MemoryReader source("x");
        MemoryWriter sink;
        // Kept past the stream's lifetime, to check that a stale value is refused once its stream
        // is destroyed.
        gone = source.userData();
        EXPECT_NE(source.userData(), sink.userData());
        EXPECT_NE(source.userData(), 0);
        EXPECT_EQ(ekhost::writeStream(1, buffer, source.userData()), -1) << "a reader is no sink";
        EXPECT_EQ(ekhost::readStream(4, buffer, sink.userData()), -1) << "a writer is no source";
    }
    EXPECT_EQ(ekhost::readStream(4, buffer, gone), -1);
    EXPECT_EQ(ekhost::readStream(4, buffer, 0), -1);
    EXPECT_EQ(ekhost::readStream(4, buffer, -5), -1);
    EXPECT_EQ(ekhost::readStream(4, buffer, ekhost::kMaxStreams + 1), -1);

    std::vector<std::unique_ptr<MemoryReader>> many;
    // This takes every slot, which works only if the streams above gave theirs back when
    // destroyed.
    for (int i = 0; i < ekhost::kMaxStreams; ++i) many.push_back(std::make_unique<MemoryReader>(""));
    EXPECT_THROW(MemoryReader extra(""), std::length_error);
    // Destroying one reader frees exactly the slot that the next one needs.
    many.pop_back();
    MemoryReader reused("y");  // a freed slot is taken again
    std::string got;
    drain(reused.userData(), &got);
    EXPECT_EQ(got, "y");
}

TEST(HostStreams, FilesRoundTripInBinaryMode) {
    std::string path = testing::TempDir() + "ekhost_stream_test.bin";
    // The length is given because the text holds a zero byte. The line ends and 0x1a are bytes
    // that Windows text mode would alter or take as the end of the file.
    std::string content("one\r\ntwo\n\x1a\0three", 16);
    {
        ekhost::FileWriter sink(path);
        ASSERT_TRUE(sink.isOpen());
        auto *bytes = reinterpret_cast<const uint8_t *>(content.data());
        // The 16 bytes go out as 5 and 11, so the zero byte falls inside the second piece and must
        // not cut it short.
        EXPECT_EQ(ekhost::writeStream(5, bytes, sink.userData()), 5);
        EXPECT_EQ(ekhost::writeStream(11, bytes + 5, sink.userData()), 11);
        sink.close();
        EXPECT_EQ(ekhost::writeStream(1, bytes, sink.userData()), -1) << "closed";
    }
    {
        ekhost::FileReader source(path);
        ASSERT_TRUE(source.isOpen());
        source.setPieceSize(3);
        std::string got;
        std::vector<int16_t> results = drain(source.userData(), &got);
        EXPECT_EQ(got, content);
        // A last result of 0 shows that reading stopped at the end of the file and not at a
        // failure.
        EXPECT_EQ(results.back(), 0);
    }  // closed: Windows removes no open file
    ASSERT_EQ(std::remove(path.c_str()), 0);

    // The file was just removed, so opening fails. The constructor does not throw; the failure
    // shows in isOpen and in each read.
    ekhost::FileReader missing(path);
    EXPECT_FALSE(missing.isOpen());
    uint8_t buffer[4];
    EXPECT_EQ(ekhost::readStream(4, buffer, missing.userData()), -1);
}

}  // namespace

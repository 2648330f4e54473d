// Faults through the binary interface: every scenario of fault_scenarios.h run with each of its
// allocations, and each call of its stream callback, failing once and failing from then on; and
// the faults a host can give the text reader of opcode 46.
#include "fault_scenarios.h"
#include "kernel_loader.h"

#include <cstdio>
#include <cstring>

namespace {

using ekhost::CommandList;

class AllocationFaults : public ::testing::TestWithParam<faults::Scenario> {};

TEST_P(AllocationFaults, EveryAllocationFailingOnceOrFromThenOn) {
    const long cases = faults::runAllocationScenario(GetParam(), kernelInit());
    RecordProperty("cases", static_cast<int>(cases));
    std::printf("[   CASES  ] %s: %ld\n", GetParam().name.c_str(), cases);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AllocationFaults, ::testing::ValuesIn(faults::allocationScenarios()),
                         [](const ::testing::TestParamInfo<faults::Scenario> &info) { return info.param.name; });

class StreamFaults : public ::testing::TestWithParam<faults::StreamScenario> {};

TEST_P(StreamFaults, EveryCallFailingOnceOrFromThenOn) {
    const long cases = faults::runStreamScenario(GetParam(), kernelInit());
    RecordProperty("cases", static_cast<int>(cases));
    std::printf("[   CASES  ] %s: %ld\n", GetParam().name.c_str(), cases);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StreamFaults, ::testing::ValuesIn(faults::streamScenarios()),
                         [](const ::testing::TestParamInfo<faults::StreamScenario> &info) { return info.param.name; });

// Opcode 46 takes its position from a host record and its room from the command. A read-through
// in pieces of 7 bytes meets, at each of its calls in turn, one host fault: a capacity of 0 or
// less, a reader whose fields the host spoiled, or a text edited since the last call. No call
// writes outside its room or returns more than it, and the read-through always ends; faults that
// deliver nothing leave the reader where it was, and under a read lock the edits are refused, so
// the bytes read are the text's whole saved form.
TEST(ReaderFaults, EveryCallOfAReadThroughMeetsEachHostFault) {
    enum Fault { noRoom, negativeRoom, lineZero, lineNegative, lineBeyond, columnNegative, columnBeyond,
                 offsetWild, edited, editedUnderLock, faultCount };
    const char *names[] = {"capacity 0", "capacity -3", "line 0", "line -7", "line beyond the text",
                           "column -5", "column 30000", "offset -1", "text edited", "edits refused under a lock"};
    const std::string initial = "a\tb\rcd\nef\n\rgh\r\n" + faults::numberedLines(6, 30) + "end";
    const int16_t capacity = 7;
    long cases = 0;
    std::string reference;
    int calls = 0;
    for (int n = 0; n <= calls; ++n) {
        for (int f = 0; f < (n == 0 ? 1 : faultCount); ++f) {
            SCOPED_TRACE(testing::Message() << names[f] << " at call " << n);
            ekhost::resetHeap();
            {
                faults::Session s(kernelInit(), {});
                ASSERT_NE(s.create(EK_MIN_CHUNK_SIZE), nullptr);
                ASSERT_EQ(s.load(initial), 0);
                TextReader lockReader{};
                if (f == editedUnderLock) {
                    CommandList lock;
                    lock.beginRead(&lockReader).end();
                    ASSERT_EQ(s.run(lock), 0);
                }
                TextReader reader{};
                reader.line = 1;
                std::string out;
                int call = 0;
                bool ended = false;
                for (int guard = 0; guard < 5000 && !ended; ++guard) {
                    ++call;
                    int16_t room = capacity;
                    const TextReader kept = reader;
                    if (call == n) {
                        switch (f) {
                        case noRoom: room = 0; break;
                        case negativeRoom: room = -3; break;
                        case lineZero: reader.line = 0; break;
                        case lineNegative: reader.line = -7; break;
                        case lineBeyond: reader.line = 100000; break;
                        case columnNegative: reader.column = -5; break;
                        case columnBeyond: reader.column = 30000; break;
                        case offsetWild: reader.offset = -1; break;
                        default: {
                            CommandList e;
                            e.goToPosition(1, 1).deleteChar().deleteChar().type('Z').lineDown().type('\r').end();
                            const int16_t status = s.run(e);
                            EXPECT_EQ(status, f == editedUnderLock ? EK_STATUS_REFUSED : 0);
                        }
                        }
                    }
                    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 16, 0xee);
                    int16_t count = -1;
                    CommandList l;
                    l.readText(&reader, buffer.data(), room, &count).end();
                    EXPECT_EQ(s.run(l), 0);
                    ASSERT_GE(count, 0);
                    ASSERT_LE(count, room > 0 ? room : 0) << "more bytes than room";
                    for (size_t i = static_cast<size_t>(room > 0 ? room : 0); i < buffer.size(); ++i)
                        ASSERT_EQ(buffer[i], 0xee) << "a byte written past the room, at " << i;
                    out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(count));
                    if (call == n && (f == noRoom || f == negativeRoom)) {
                        EXPECT_EQ(std::memcmp(&reader, &kept, sizeof reader), 0) << "the reader moved";
                        continue;  // nothing delivered, and not the end
                    }
                    ended = count == 0;
                }
                EXPECT_TRUE(ended) << "the read-through never ends";
                if (n == 0) {
                    reference = out;
                    calls = call;
                    EXPECT_EQ(out, s.text());
                } else if (f == noRoom || f == negativeRoom || f == editedUnderLock) {
                    EXPECT_EQ(out, reference);
                }
                if (f == editedUnderLock) {
                    CommandList unlock;
                    unlock.endRead().end();
                    s.run(unlock);
                }
                s.renderAll();
                EXPECT_TRUE(s.release());
            }
            EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
            ++cases;
        }
    }
    EXPECT_GT(calls, 10);
    RecordProperty("cases", static_cast<int>(cases));
    std::printf("[   CASES  ] ReaderFaults: %ld\n", cases);
}

}  // namespace

// The allocation and stream fault scenarios of the interface runner, run against the static kernel with the
// structures' own invariant checks after every command list: the line stores, the mark registries
// and the undo log must hold at every point where an allocation can fail.
#include "../../abi/fault_scenarios.h"

#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "undo/undo_log.h"

namespace {

void checkInstance(EditView *view) {
    EditInstance *inst = instanceOfView(view);
    checkStore(&inst->text);
    checkStore(&inst->undoText);
    checkMarks(&inst->text);
    checkMarks(&inst->undoText);
    checkUndoLog(inst);
    EXPECT_GE(countLines(&inst->text), 1) << "the text lost its last line";
    EXPECT_TRUE(undoLogIsConsistent(inst));
    const ErrorFrame *top = inst->errorContext->top;  // a packed field: read by value
    EXPECT_EQ(top, nullptr) << "a frame outlived its command";
    EXPECT_EQ(inst->undoLog.replaying, 0) << "a walk left the log replaying";
}

class CheckedAllocationFaults : public ::testing::TestWithParam<faults::Scenario> {};

TEST_P(CheckedAllocationFaults, InvariantsHoldAfterEveryList) {
    const long cases = faults::runAllocationScenario(GetParam(), EK_INIT, checkInstance);
    RecordProperty("cases", static_cast<int>(cases));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CheckedAllocationFaults, ::testing::ValuesIn(faults::allocationScenarios()),
                         [](const ::testing::TestParamInfo<faults::Scenario> &info) { return info.param.name; });

class CheckedStreamFaults : public ::testing::TestWithParam<faults::StreamScenario> {};

TEST_P(CheckedStreamFaults, InvariantsHoldAfterEveryList) {
    const long cases = faults::runStreamScenario(GetParam(), EK_INIT, checkInstance);
    RecordProperty("cases", static_cast<int>(cases));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CheckedStreamFaults, ::testing::ValuesIn(faults::streamScenarios()),
                         [](const ::testing::TestParamInfo<faults::StreamScenario> &info) { return info.param.name; });

}  // namespace

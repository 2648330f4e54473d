// Allocation faults through the binary interface: every scenario of fault_scenarios.h run with each
// of its allocations failing once and failing from then on.
#include "fault_scenarios.h"
#include "kernel_loader.h"

namespace {

class AllocationFaults : public ::testing::TestWithParam<faults::Scenario> {};

TEST_P(AllocationFaults, EveryAllocationFailingOnceOrFromThenOn) {
    const long cases = faults::runAllocationScenario(GetParam(), kernelInit());
    RecordProperty("cases", static_cast<int>(cases));
    std::printf("[   CASES  ] %s: %ld\n", GetParam().name.c_str(), cases);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AllocationFaults, ::testing::ValuesIn(faults::allocationScenarios()),
                         [](const ::testing::TestParamInfo<faults::Scenario> &info) { return info.param.name; });

}  // namespace

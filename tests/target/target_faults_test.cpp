// The fault program: every fault kind is taken as HardFault at the faulting instruction with its
// cause recorded, in the program's order, and a fault inside HardFault is lockup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"

namespace {

struct CauseLog : mulcon::sim::CoreObserver {
    std::vector<std::string> causes;
    void faultRaised(const mulcon::sim::FaultRecord& fault) override { causes.push_back(fault.cause); }
};

// In the program's order; each is part of the recorded cause.
const char* const kCauses[] = {
    "unaligned data access",
    "invalid instruction 0xDE00",
    "execution in ARM state",
    "read of unmapped address 0x30000000",
    "read of 0x40049000: access to a peripheral whose clock gate is off",
    "write to flash at 0x00000100",
    "BKPT instruction with no debugger attached",
    "instruction fetch from 0x40000000, which holds no code",
    "instruction fetch from 0xE000E000, which holds no code",
    "invalid instruction 0xDE00", // taken as HardFault, whose own UDF then is lockup
    "invalid instruction 0xDE01",
};

TEST(TargetFaults, EachKindIsHardFaultWithItsCauseAndAFaultInHardFaultIsLockup)
{
    CauseLog log;
    mulcon::sim::RunOptions options;
    options.observer = &log;
    const mulcon::sim::RunResult r =
        mulcon::sim::run(std::string(MULCON_TARGET_PROGRAMS_DIR) + "/fault_causes.elf", "", options);
    EXPECT_NE(r.output.find("done: 10 passed, 0 failed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << r.output;
    ASSERT_EQ(log.causes.size(), std::size(kCauses));
    for (size_t i = 0; i < log.causes.size(); ++i) {
        EXPECT_NE(log.causes[i].find(kCauses[i]), std::string::npos) << i << ": " << log.causes[i];
    }
    EXPECT_EQ(r.exit, mulcon::sim::StopKind::Lockup) << r.reason;
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.reason.rfind("lockup: invalid instruction 0xDE01", 0), 0u) << r.reason;
    EXPECT_NE(r.reason.find("in HardFault"), std::string::npos) << r.reason;
}

} // namespace

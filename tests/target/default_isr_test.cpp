// Every exception no module handles ends in the start-up's own DefaultISR, taken through the real
// vector table: the program default_handlers raises one per run, and the run must stop looping in
// DefaultISR with that exception active, having sent nothing after it was raised.
#include <gtest/gtest.h>

#include <string>

#include "elf_image.h"
#include "run.h"

namespace {

using mulcon::sim::StopKind;

struct Source {
    const char* name;
    const char* input;
    const char* exception; // as the simulator names the active exception
    StopKind stop;
};

const Source kSources[] = {
    {"nmi", "n", "NMI", StopKind::Halt},
    {"pendsv", "p", "PendSV", StopKind::Halt},
    {"svc", "s", "SVC", StopKind::Halt},
    {"fault", "f", "HardFault", StopKind::Fault},
    {"device_interrupt", "i", "TPM0", StopKind::Halt},
};

const std::string kImage = std::string(MULCON_TARGET_PROGRAMS_DIR) + "/default_handlers.elf";

class DefaultHandler : public testing::TestWithParam<Source> {};

TEST_P(DefaultHandler, HaltsInTheImagesDefaultIsrInThatException)
{
    const Source& s = GetParam();
    const mulcon::sim::RunResult r = mulcon::sim::run(kImage, s.input);
    EXPECT_EQ(r.exit, s.stop) << r.reason;
    // The loop's address is the image's own DefaultISR (the simulator names it from the symbol).
    const auto image = mulcon::sim::ElfImage::load(kImage); // find() points into it
    const auto* isr = image.find("DefaultISR");
    ASSERT_NE(isr, nullptr);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", isr->address & ~1u);
    EXPECT_NE(r.reason.find(std::string(address) + " (DefaultISR) in " + s.exception), std::string::npos) << r.reason;
    EXPECT_EQ(r.output, "");
}

TEST(DefaultHandlerProgram, WithoutAnExceptionReturnsFromMain)
{
    const mulcon::sim::RunResult r = mulcon::sim::run(kImage, "x");
    EXPECT_EQ(r.output, "returned\n");
    EXPECT_NE(r.reason.find("(_exit)"), std::string::npos) << r.reason;
}

INSTANTIATE_TEST_SUITE_P(Sources, DefaultHandler, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& info) { return info.param.name; });

} // namespace

// The trace file of the command line: a path that cannot be written is one clear error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "device.h"
#include "vcd_file.h"

using mulcon::model::Device;
using mulcon::trace::VcdFile;

namespace {

TEST(VcdFileTest, UnwritablePathIsOneLineNamingIt)
{
    Device device;
    const std::string path = "/nonexistent-directory/run.vcd";
    try {
        VcdFile file(path, device, nullptr);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write the VCD file " + path + ": No such file or directory");
    }
}

TEST(VcdFileTest, WritesTheTraceWhenFinished)
{
    Device device;
    const auto path = std::filesystem::path(::testing::TempDir()) / ("vcd_file_test_" + std::to_string(getpid()));
    {
        VcdFile file(path.string(), device, nullptr);
        device.timeline().advanceTo(4); // 1 us at the reset clock
        file.observer().exceptionEntered(15, 0);
        file.finish();
    }
    std::ifstream in(path);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(path);
    EXPECT_TRUE(text.starts_with("$version mulcon-sim $end\n")) << text;
    EXPECT_TRUE(text.ends_with("#1000\n1%\n1'\n1(\n1)\n1*\n")) << text;
}

} // namespace

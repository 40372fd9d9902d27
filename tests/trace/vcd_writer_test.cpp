// The VCD text itself: header, scopes, initial values, ordered and collapsed changes, the end mark.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "vcd_writer.h"

using mulcon::trace::Level;
using mulcon::trace::VcdWriter;

namespace {

TEST(VcdWriterTest, WritesScopesInitialValuesAndChangesInOrder)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    const auto tx = vcd.addWire({"chip", "port"}, "tx", Level::Undriven);
    const auto tick = vcd.addWire({"chip", "core"}, "tick", Level::Low);
    const auto rx = vcd.addWire({"chip", "port"}, "rx", Level::High);
    vcd.begin(0);
    vcd.change(10, tx, Level::High);
    vcd.change(25, tx, Level::Low);
    vcd.change(25, tick, Level::High);
    vcd.change(40, rx, Level::Low);
    EXPECT_TRUE(vcd.finish(100));
    EXPECT_EQ(out.str(), "$version test $end\n"
                         "$timescale 1 ns $end\n"
                         "$scope module chip $end\n"
                         "$scope module port $end\n"
                         "$var wire 1 ! tx $end\n"
                         "$var wire 1 % rx $end\n"
                         "$upscope $end\n"
                         "$scope module core $end\n"
                         "$var wire 1 \" tick $end\n"
                         "$upscope $end\n"
                         "$upscope $end\n"
                         "$enddefinitions $end\n"
                         "#0\n"
                         "$dumpvars\n"
                         "z!\n"
                         "0\"\n"
                         "1%\n"
                         "$end\n"
                         "#10\n"
                         "1!\n"
                         "#25\n"
                         "0!\n"
                         "1\"\n"
                         "#40\n"
                         "0%\n"
                         "#100\n");
}

TEST(VcdWriterTest, LastChangeAtOneTimeCountsAndRepeatsAreLeftOut)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    const auto a = vcd.addWire({"s"}, "a", Level::Low);
    vcd.begin(5);
    const size_t header = out.str().size();
    vcd.change(7, a, Level::High);
    vcd.change(7, a, Level::Low); // a zero-width pulse is no change
    vcd.change(9, a, Level::Low);
    vcd.change(12, a, Level::High);
    vcd.change(12, a, Level::Undriven);
    vcd.finish(12);
    EXPECT_EQ(out.str().substr(header), "#12\nz!\n");
}

TEST(VcdWriterTest, ChangeAtTheStartTimeFollowsTheInitialValues)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    const auto a = vcd.addWire({"s"}, "a", Level::Undriven);
    vcd.begin(3);
    vcd.change(3, a, Level::High);
    vcd.finish(3);
    EXPECT_NE(out.str().find("$dumpvars\nz!\n$end\n1!\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("#3", out.str().find("$end\n1!")), std::string::npos) << "no second #3";
}

TEST(VcdWriterTest, FinishAddsNoTimestampWhenTheLastChangeIsAtTheEnd)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    const auto a = vcd.addWire({"s"}, "a", Level::Low);
    vcd.begin(0);
    vcd.change(50, a, Level::High);
    vcd.finish(50);
    EXPECT_TRUE(out.str().ends_with("$end\n#50\n1!\n")) << out.str();
}

TEST(VcdWriterTest, IdentifiersAreDistinctAndAvoidHashAndDollar)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    for (int i = 0; i < 200; ++i) { // past the single-character identifiers
        vcd.addWire({"s"}, "w" + std::to_string(i), Level::Low);
    }
    vcd.begin(0);
    std::istringstream lines(out.str());
    std::set<std::string> ids;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("$var ")) {
            std::istringstream words(line);
            std::string var, type, width, id;
            words >> var >> type >> width >> id;
            EXPECT_EQ(id.find_first_of("#$"), std::string::npos) << line;
            ids.insert(id);
        }
    }
    EXPECT_EQ(ids.size(), 200u);
}

TEST(VcdWriterTest, RejectsChangesBackInTimeAndLateDeclarations)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    const auto a = vcd.addWire({"s"}, "a", Level::Low);
    EXPECT_THROW(vcd.change(0, a, Level::High), std::logic_error) << "before the header";
    vcd.begin(10);
    EXPECT_THROW(vcd.change(9, a, Level::High), std::logic_error);
    vcd.change(20, a, Level::High);
    EXPECT_THROW(vcd.change(19, a, Level::Low), std::logic_error);
    EXPECT_THROW(vcd.addWire({"s"}, "b", Level::Low), std::logic_error);
}

TEST(VcdWriterTest, FinishReportsAFailedStream)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    vcd.addWire({"s"}, "a", Level::Low);
    vcd.begin(0);
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(vcd.finish(1));
}

} // namespace

TEST(VcdWriterTest, StopsAfterTheTimeStepThatReachesItsLimitAndTellsOnce)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    const auto a = vcd.addWire({"s"}, "a", Level::Low);
    vcd.begin(0);
    std::vector<VcdWriter::Stop> stops;
    vcd.limit(out.str().size() + 8, [&stops](const VcdWriter::Stop& stop) { stops.push_back(stop); });
    const size_t header = out.str().size();
    vcd.change(10, a, Level::High);
    vcd.change(20, a, Level::Low);  // "#10\n1!\n" is 7 bytes: the limit is not reached yet
    vcd.change(30, a, Level::High); // "#20\n0!\n" reaches it
    vcd.change(40, a, Level::Low);
    EXPECT_TRUE(vcd.finish(50));
    EXPECT_EQ(out.str().substr(header), "#10\n1!\n#20\n0!\n");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_FALSE(stops[0].failed);
    EXPECT_EQ(stops[0].time, 20u);
}

TEST(VcdWriterTest, TellsAFailedStreamAtTheTimeStepThatFailed)
{
    std::ostringstream out;
    VcdWriter vcd(out, "1 ns", "test");
    const auto a = vcd.addWire({"s"}, "a", Level::Low);
    vcd.begin(0);
    std::vector<VcdWriter::Stop> stops;
    vcd.limit(0, [&stops](const VcdWriter::Stop& stop) { stops.push_back(stop); });
    vcd.change(10, a, Level::High);
    out.setstate(std::ios::badbit);
    EXPECT_TRUE(stops.empty()) << "nothing has been written since";
    vcd.change(20, a, Level::Low); // writes the step at 10
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_TRUE(stops[0].failed);
    vcd.change(30, a, Level::High);
    EXPECT_FALSE(vcd.finish(60));
    EXPECT_EQ(stops.size(), 1u);
}

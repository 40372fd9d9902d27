// The calculator under `mulcon-sim --profile` and `--coverage`, read by the tools engineers use:
// callgrind_annotate finds the print and scan engines (a clone and inlined code in the optimised
// image), the decimal reader and the SysTick handler by their source names, with self costs that
// add up to the run's cycles; genhtml renders the coverage with lines the dialogue runs as covered
// and code it never reaches as not covered.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "file_text.h"

#ifndef MULCON_SIM_PATH
#error "MULCON_SIM_PATH must name the simulator"
#endif
#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

namespace fs = std::filesystem;

// Two passes, through the scanner's signs, fractions and exponents.
constexpr const char* kInput = "2\n4\n-1.25e-3\n123456.789\n";

class ProfileCoverage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fs::create_directories(dir);
        std::ofstream(dir / "input") << kInput;
    }
    void TearDown() override { fs::remove_all(dir); }

    // mulcon-sim with `options` on the calculator; its exit status, stderr in dir/err.
    int simulate(const std::string& options)
    {
        const std::string command = std::string(MULCON_SIM_PATH) + " " + options + " " + MULCON_IMAGE_PATH + " < " +
                                    quoted(dir / "input") + " > /dev/null 2> " + quoted(dir / "err");
        return std::system(command.c_str());
    }
    // The output of a shell command.
    static std::string capture(const std::string& command)
    {
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
                text.append(buffer, n);
            }
            pclose(pipe);
        }
        return text;
    }

    fs::path dir = fs::path(::testing::TempDir()) / ("profile_coverage_" + std::to_string(getpid()));
};

uint64_t number(std::string text)
{
    std::erase(text, ',');
    return std::stoull(text);
}

TEST_F(ProfileCoverage, CallgrindAnnotateShowsTheEnginesWithCostsThatAddUpToTheRunsCycles)
{
    ASSERT_EQ(simulate("--stats --profile " + quoted(dir / "profile")), 0) << readFile(dir / "err");
    std::smatch match;
    const std::string err = readFile(dir / "err");
    ASSERT_TRUE(std::regex_search(err, match, std::regex("\ninstructions +([0-9]+)\ncycles +([0-9]+)\n"))) << err;
    const uint64_t instructions = std::stoull(match[1]);
    const uint64_t cycles = std::stoull(match[2]);

    const std::string annotated = capture("callgrind_annotate --auto=no --threshold=100 " + quoted(dir / "profile"));
    ASSERT_TRUE(std::regex_search(annotated, match,
                                  std::regex("([0-9,]+) \\([ 0-9.]+%\\) +([0-9,]+) \\([ 0-9.]+%\\) +"
                                             "PROGRAM TOTALS")))
        << annotated;
    EXPECT_EQ(number(match[1]), cycles);
    EXPECT_EQ(number(match[2]), instructions); // the rounds of skipped polls among them

    // Every function's self cost, by name, and the files its rows name: all of them, at a threshold
    // of 100 %.
    std::map<std::string, uint64_t> self;
    std::map<std::string, std::string> files;
    const std::regex row("\n *([0-9,]+) \\([ 0-9.]+%\\) +[0-9,]+ (?:\\([ 0-9.]+%\\) +)?([^:\n]*):([^\n]+)");
    for (auto it = std::sregex_iterator(annotated.begin(), annotated.end(), row); it != std::sregex_iterator(); ++it) {
        self[(*it)[3]] += number((*it)[1]);
        files[(*it)[3]] += (*it)[2].str() + "\n";
    }
    uint64_t sum = 0;
    for (const auto& [name, cost] : self) {
        sum += cost;
    }
    EXPECT_EQ(sum, cycles) << annotated;
    // By their source names: the optimised image has the print engine only as a clone and the scan
    // engine only inlined into the console's scanf, and their cost lies in the file they were
    // written in.
    for (const char* name : {"_doprint", "scan_prv", "zmt_strtod", "SysTick_Handler", "(waiting)"}) {
        EXPECT_GT(self[name], 0u) << name << "\n" << annotated;
    }
    for (const char* name : {"_doprint", "scan_prv"}) {
        EXPECT_TRUE(files[name].ends_with("/utilities/src/print_scan.cpp\n")) << name << ": " << files[name];
    }
    EXPECT_EQ(annotated.find(".constprop"), std::string::npos) << annotated;

    // The scanner's calls: one from the console's scanf for each line read, with the decimal
    // reader's cost inside it.
    const std::string callers = capture("callgrind_annotate --auto=no --inclusive=yes --tree=caller --threshold=100 " +
                                        quoted(dir / "profile"));
    ASSERT_TRUE(std::regex_search(callers, match,
                                  std::regex("\n *[0-9,]+ \\([ 0-9.]+%\\) +[0-9,]+ \\([ 0-9.]+%\\) +"
                                             "< +[^:\n]*:debug_scanf \\(([0-9]+)x\\)[^\n]*\n"
                                             " *([0-9,]+) \\([ 0-9.]+%\\) +[0-9,]+ \\([ 0-9.]+%\\) +\\* +[^:\n]*:"
                                             "scan_prv\n")))
        << callers;
    EXPECT_EQ(match[1], "4");
    EXPECT_GT(number(match[2]), self["scan_prv"] + self["zmt_strtod"]);
}

TEST_F(ProfileCoverage, AFileThatCannotBeWrittenIsToldBeforeTheRun)
{
    for (const char* option : {"--profile", "--coverage"}) {
        const std::string file = (dir / "no-such-directory" / "out").string();
        EXPECT_EQ(WEXITSTATUS(simulate(std::string(option) + " " + quoted(fs::path(file)))), 1) << option;
        EXPECT_EQ(readFile(dir / "err"), "mulcon-sim: " + file + ": cannot be written\n") << option;
    }
}

// The line of `file` holding `text` first, counted from 1.
int lineOf(const fs::path& file, const std::string& text)
{
    std::istringstream lines(readFile(file));
    int number = 1;
    for (std::string line; std::getline(lines, line); ++number) {
        if (line.find(text) != std::string::npos) {
            return number;
        }
    }
    return 0;
}

// The class genhtml gives source line `line` of a rendered file: lineCov, lineNoCov or none.
std::string lineClass(const std::string& html, int line)
{
    std::smatch match;
    const std::regex cell("<a name=\"" + std::to_string(line) +
                          "\"><span class=\"lineNum\">[^<]*</span>"
                          "<span class=\"([A-Za-z]+)\"");
    return std::regex_search(html, match, cell) ? match[1].str() : "none";
}

TEST_F(ProfileCoverage, GenhtmlRendersTheCoverageOfADialogue)
{
    ASSERT_EQ(simulate("--coverage " + quoted(dir / "run.info")), 0) << readFile(dir / "err");
    const std::string genhtml = capture("genhtml --quiet --output-directory " + quoted(dir / "html") + " " +
                                        quoted(dir / "run.info") + " 2>&1");
    ASSERT_TRUE(fs::exists(dir / "html" / "index.html")) << genhtml;

    const fs::path firmware = fs::path(MULCON_IMAGE_PATH).parent_path().parent_path().parent_path() / "firmware";
    const fs::path main = firmware / "Sources" / "main.cpp";
    const fs::path console = firmware / "SDK/platform/utilities/src/zmt_debug_console.cpp";
    const fs::path printScan = firmware / "SDK/platform/utilities/src/print_scan.cpp";
    std::map<std::string, std::string> html; // by source file name
    for (const auto& entry : fs::recursive_directory_iterator(dir / "html")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".gcov.html")) {
            html[name.substr(0, name.size() - 10)] = readFile(entry.path());
        }
    }
    const std::string& mainHtml = html["main.cpp"];
    const std::string& consoleHtml = html["zmt_debug_console.cpp"];
    const std::string& printScanHtml = html["print_scan.cpp"];
    ASSERT_FALSE(mainHtml.empty() || consoleHtml.empty() || printScanHtml.empty()) << genhtml;
    EXPECT_EQ(lineClass(mainHtml, lineOf(main, "Baud set to 19200")), "lineCov");
    // Only a failed assertion opens the report console: code the optimised image keeps, no dialogue
    // runs.
    EXPECT_EQ(lineClass(consoleHtml, lineOf(console, "s_debugConsole.instance = 0u; /* LPUART0")), "lineNoCov");
    // The scan engine, inlined into the console's scanf, is covered in its own file.
    EXPECT_EQ(lineClass(printScanHtml, lineOf(printScan, "uint32_t nassigned = 0;")), "lineCov");
}

} // namespace

// The mulcon-sim command line: bad input gets one clear line and status 1; good runs on stdio, a
// TCP port and a pty.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "file_text.h"
#include "sim_images.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string scratch(const std::string& name)
{
    return testing::TempDir() + "/sim_cli_" + std::to_string(getpid()) + "_" + name;
}

// mulcon-sim with arguments, stdin from a file, stdout and stderr to files.
class Simulator {
  public:
    Simulator(const std::vector<std::string>& args, const std::string& input)
        : in_(scratch("in")), out_(scratch("out")), err_(scratch("err"))
    {
        writeFile(in_, input);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(open(in_.c_str(), O_RDONLY), 0);
            dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<char*> argv{const_cast<char*>(simExecutable())};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int number) { kill(pid_, number); }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }

    // Waits (a few seconds at most) until stderr holds a line with `text`; returns that line.
    std::string awaitErrLine(const std::string& text) const
    {
        for (int i = 0; i < 500; ++i) {
            std::istringstream lines(err());
            for (std::string line; std::getline(lines, line);) {
                if (line.find(text) != std::string::npos) {
                    return line;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

  private:
    std::string in_, out_, err_;
    pid_t pid_ = -1;
};

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome simulate(const std::vector<std::string>& args, const std::string& input = "")
{
    Simulator sim(args, input);
    const int status = sim.wait();
    return Outcome{status, sim.out(), sim.err()};
}

// ---- Bad input ------------------------------------------------------------------------------

// Copies of a good image with bytes replaced at ELF header and program header offsets.
std::string patchedImage(const std::string& name, std::vector<std::pair<size_t, std::string>> patches)
{
    std::string bytes = readFile(simImage("echo"));
    for (const auto& [offset, replacement] : patches) {
        bytes.replace(offset, replacement.size(), replacement);
    }
    const std::string path = scratch(name + ".elf");
    writeFile(path, bytes);
    return path;
}

std::string le16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string le32(uint32_t v)
{
    return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16));
}

uint32_t firstProgramHeader()
{
    const std::string bytes = readFile(simImage("echo"));
    uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + 28, 4); // e_phoff
    return offset;
}

// p_memsz of the image's segment 0, so the expected lines follow the image's code.
uint32_t firstSegmentSize()
{
    const std::string bytes = readFile(simImage("echo"));
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + firstProgramHeader() + 20, 4);
    return size;
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    std::string message; // in the one line
};

std::vector<BadInput> badInputs()
{
    const std::string image = simImage("echo");
    const uint32_t ph = firstProgramHeader();
    writeFile(scratch("text.elf"), "just some text\n");
    writeFile(scratch("short.elf"), readFile(image).substr(0, 60));
    const std::string fifo = scratch("fifo.elf");
    unlink(fifo.c_str());
    mkfifo(fifo.c_str(), 0600); // no writer ever comes
    // The image's segment 0 loads its code at 0 from file offset 0x1000; segment 1 is empty.
    const std::string size = std::to_string(firstSegmentSize());
    const std::string segment1AtFlashEnd =
        le32(1) + le32(0x1000) + le32(0x600) + le32(0x600) + le32(0x100) + le32(0x100);
    return {
        {"NoImage", {}, "IMAGE.elf is required"},
        {"UnknownOption", {"--bogus", image}, "--bogus"},
        {"MissingFile", {scratch("absent.elf")}, "No such file or directory"},
        {"NotElf", {scratch("text.elf")}, "not an ELF file"},
        {"Truncated", {scratch("short.elf")}, "short.elf"},
        {"Elf64", {simExecutable()}, "not a 32-bit ELF file"},
        {"BigEndian", {patchedImage("big", {{5, std::string(1, '\2')}})}, "not a little-endian ELF file"},
        {"WrongMachine", {patchedImage("x86", {{18, le16(3)}})}, "built for ELF machine 3, not ARM"},
        {"Relocatable", {patchedImage("rel", {{16, le16(1)}})}, "not an executable"},
        {"SegmentOutside",
         {patchedImage("outside", {{ph + 8, le32(0x30000000u) + le32(0x30000000u)}})},
         "lies outside the flash and the RAM"},
        {"Fifo", {fifo}, "fifo.elf: not a regular file"},
        {"Directory", {testing::TempDir()}, "not a regular file"},
        {"OverlappingSegments",
         {patchedImage("overlap", {{ph + 32, segment1AtFlashEnd}})},
         "segment 1 (load address 0x00000600, 256 bytes) overlaps segment 0 (load address 0x00000000, " + size +
             " bytes)"},
        {"FileBytesBeyondTheSegment",
         {patchedImage("filesz", {{ph + 16, le32(firstSegmentSize() + 8)}})},
         "segment 0 holds " + std::to_string(firstSegmentSize() + 8) + " bytes in the file but only " + size +
             " in memory"},
        {"HugeFileSize",
         {patchedImage("hugefilesz", {{ph + 16, le32(0xFFFFFFF0u)}})},
         "segment 0 holds 4294967280 bytes in the file but only " + size + " in memory"},
        {"HugeSegment",
         {patchedImage("hugesegment", {{ph + 16, le32(0xFFFFFFF0u) + le32(0xFFFFFFF0u)}})},
         "segment 0 (0x00000000, 4294967280 bytes) lies outside the flash and the RAM"},
        {"SegmentPastTheFile",
         {patchedImage("offset", {{ph + 4, le32(0x7FFFFFF0u)}})},
         "segment 0 (" + size + " bytes from file offset 2147483632) runs past the end of the file"},
        {"BadTiming", {"--input-timing", "fast", image}, "--input-timing"},
        {"MissingFuzzInput", {"--input", scratch("absent.input"), image}, "--input"},
        {"EmptyFuzzInput", {"--input", "/dev/null", image}, "not a regular file with a mode byte"},
        {"BadSerial", {"--serial", "com1", image}, "expected stdio, pty or tcp:PORT"},
        {"BadPort", {"--serial", "tcp:99999", image}, "the port must be a number from 1 to 65535"},
        {"BadBaud", {"--baud", "0", image}, "--baud"},
        {"BadCycles", {"--max-cycles", "many", image}, "--max-cycles"},
        {"NegativeCycles", {"--max-cycles", "-1", image}, "--max-cycles: expected a whole number of cycles"},
        {"FarNegativeCycles", {"--max-cycles", "-5000000", image}, "--max-cycles: expected a whole number"},
        {"CyclesBeyond64Bits", {"--max-cycles", "18446744073709551616", image}, "--max-cycles: expected a whole"},
        {"NegativeTimeout", {"--timeout", "-1", image}, "--timeout: expected seconds from 0 to 1000000"},
        {"NanTimeout", {"--timeout", "nan", image}, "--timeout: expected seconds from 0 to 1000000"},
        {"TimeoutPastTheClock", {"--timeout", "1e10", image}, "--timeout: expected seconds from 0 to 1000000"},
        {"HugeTimeout", {"--timeout", "1e300", image}, "--timeout: expected seconds from 0 to 1000000"},
        {"WordyTimeout", {"--timeout", "soon", image}, "--timeout: expected seconds from 0 to 1000000"},
    };
}

class SimCliBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(SimCliBadInput, GetsOneClearLineAndStatusOne)
{
    const BadInput& c = GetParam();
    const Outcome o = simulate(c.args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_EQ(o.err.rfind("mulcon-sim: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCliBadInput, testing::ValuesIn(badInputs()),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// ---- Runs -----------------------------------------------------------------------------------

std::string lastLine(const std::string& text)
{
    const size_t end = text.find_last_not_of('\n');
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(SimCli, PipedInputPassesThroughAndTheRunEndsCleanly)
{
    const Outcome o = simulate({"--stats", simImage("echo")}, "abc");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "ABC");
    EXPECT_NE(o.err.find("mulcon-sim: end of input: the firmware waits for more at"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("stack low-water   0x"), std::string::npos) << o.err;
    EXPECT_EQ(lastLine(o.err), "UART bytes        3 in, 3 out, 0 lost to overrun") << o.err;
}

TEST(SimCli, ExitStatusTellsHowTheRunEnded)
{
    EXPECT_EQ(simulate({simImage("echo")}, "aq").status, 2);
    EXPECT_EQ(simulate({simImage("faults")}, "g").status, 3);
    EXPECT_EQ(simulate({simImage("faults")}, "l").status, 3);
    EXPECT_EQ(simulate({"--max-cycles", "5000", simImage("halts")}, "c").status, 4);
}

TEST(SimCli, ATimeoutBelowAMillisecondStillEndsTheRun)
{
    // The cycle bound only keeps a failing run from going on for ever.
    const Outcome o = simulate({"--timeout", "0.0004", "--max-cycles", "2000000000", simImage("halts")}, "c");
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_NE(o.err.find("mulcon-sim: time limit: host time out at"), std::string::npos) << o.err;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// A guest error is one line with its PC and function, once however often the instruction repeats,
// and the run goes on; --strict makes it a HardFault with the guest error as the cause.
TEST(SimCli, AGuestErrorIsReportedOnceAndStrictMakesItAFault)
{
    const Outcome o = simulate({simImage("faults")}, "e");
    EXPECT_EQ(o.out, "go\nok\n");
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(count(o.err, "guest error"), 1u) << o.err;
    const std::string line = o.err.substr(o.err.find("mulcon-sim: guest error: SIM.SOPT2: "));
    EXPECT_NE(line.find("PC 0x"), std::string::npos) << line;
    EXPECT_NE(line.substr(0, line.find('\n')).find(") in (anonymous namespace)::byte_read_of_sopt2()"),
              std::string::npos)
        << line;

    const Outcome strict = simulate({"--strict", simImage("faults")}, "e");
    EXPECT_EQ(strict.out, "go\n");
    EXPECT_EQ(strict.status, 3) << strict.err;
    EXPECT_NE(lastLine(strict.err).find("read of 0x40048004: guest error: SIM.SOPT2: "), std::string::npos)
        << strict.err;
    EXPECT_NE(lastLine(strict.err).find("(DefaultISR) in HardFault"), std::string::npos) << strict.err;

    const Outcome traced = simulate({"--trace", simImage("faults")}, "e");
    EXPECT_EQ(count(traced.err, "guest error: SIM.SOPT2"), 1u) << traced.err;
    EXPECT_NE(traced.err.find("byte_read_of_sopt2()+0x"), std::string::npos) << "the trace's stamp names the function";
}

TEST(SimCli, OutputLostOnAnUnroutedPinIsToldOnce)
{
    const Outcome o = simulate({simImage("faults")}, "n");
    EXPECT_EQ(o.out, "go\nok\n");
    EXPECT_EQ(count(o.err, "output lost"), 1u) << o.err;
    EXPECT_NE(o.err.find("mulcon-sim: LPUART0: output lost, PTB1 is not routed"), std::string::npos) << o.err;
}

TEST(SimCli, LineTimingShowsTheOverrun)
{
    const Outcome o = simulate({"--input-timing", "line", simImage("overrun")}, "wxyz");
    EXPECT_EQ(o.out, "RDRF=1 OR=1\nw");
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(SimCli, AFuzzInputsFirstByteChoosesTheTiming)
{
    const std::string onDemand = scratch("demand.input");
    writeFile(onDemand, std::string(1, '\0') + "abc");
    const Outcome echo = simulate({"--input", onDemand, simImage("echo")}, "ignored");
    EXPECT_EQ(echo.out, "ABC");
    EXPECT_EQ(echo.status, 0) << echo.err;
    const std::string lineRate = scratch("line.input");
    writeFile(lineRate, "\x01wxyz");
    const Outcome overrun = simulate({"--input", lineRate, simImage("overrun")});
    EXPECT_EQ(overrun.out, "RDRF=1 OR=1\nw");
    EXPECT_EQ(overrun.status, 0) << overrun.err;
}

TEST(SimCli, ALineRateOffTheTerminalsIsReported)
{
    const Outcome o = simulate({"--baud", "115200", simImage("echo")}, "a");
    EXPECT_NE(o.err.find("mulcon-sim: LPUART0 runs at 19230.8 baud, -83.3 % off the terminal's 115200 baud"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(simulate({"--baud", "19500", simImage("echo")}, "a").err.find("off the terminal"), std::string::npos);
}

TEST(SimCli, ASecuredImageIsReportedAndStillRuns)
{
    // FSEC at 0x40C, in the flash segment that the first program header loads from address 0.
    const std::string bytes = readFile(simImage("echo"));
    uint32_t segmentOffset = 0;
    std::memcpy(&segmentOffset, bytes.data() + firstProgramHeader() + 4, 4); // p_offset
    ASSERT_EQ(static_cast<uint8_t>(bytes[segmentOffset + 0x40C]), 0xFEu) << "the image is unsecured";
    const std::string secured = patchedImage("secured", {{segmentOffset + 0x40C, std::string(1, '\xFF')}});
    const Outcome o = simulate({secured}, "ok");
    EXPECT_EQ(o.out, "OK");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("the flash configuration secures the chip"), std::string::npos) << o.err;
    EXPECT_EQ(simulate({simImage("echo")}, "ok").err.find("secures"), std::string::npos);
}

TEST(SimCli, TraceNamesFieldsAndExceptions)
{
    const Outcome o = simulate({"--trace", simImage("exceptions")}, "s");
    EXPECT_NE(o.err.find("SIM.SCGC5.LPUART0=1 <- (BFI)"), std::string::npos);
    EXPECT_NE(o.err.find("LPUART0.STAT.TDRE=1 -> (UBFX)"), std::string::npos);
    EXPECT_NE(o.err.find("exception entry SVC from"), std::string::npos);
    EXPECT_NE(o.err.find("exception return from SVC to"), std::string::npos);
}

TEST(SimCli, TraceShowsValuesInHexWithTheDataCharacterAndTheFunction)
{
    const Outcome o = simulate({"--trace", simImage("echo")}, "a");
    EXPECT_NE(o.err.find("uart_getc()+0xA                  LPUART0.DATA.RT=0x61 'a' ->"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("uart_putc(char)+0xA              LPUART0.DATA.RT=0x41 'A' <-"), std::string::npos) << o.err;
}

TEST(SimCli, VersionAndStatsNameTheTimingModel)
{
    const Outcome version = simulate({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mulcon-sim ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\ntiming model: "), std::string::npos) << version.out;
    const Outcome stats = simulate({"--stats", simImage("echo")}, "a");
    EXPECT_NE(stats.err.find("\ntiming model      "), std::string::npos) << stats.err;
}

uint16_t freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// Reads until `count` bytes came or a second passed.
std::string receive(int fd, size_t count)
{
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < count && poll(&p, 1, 1000) > 0) {
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

int connectLoopback(uint16_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? s : -1;
}

TEST(SimCli, ServesLpuartToOneTcpClientOnLoopback)
{
    const uint16_t port = freePort();
    Simulator sim({"--serial", "tcp:" + std::to_string(port), simImage("echo")}, "");
    ASSERT_NE(sim.awaitErrLine("waits for a client on 127.0.0.1:" + std::to_string(port)), "") << sim.err();
    const int s = connectLoopback(port);
    ASSERT_GE(s, 0);
    ASSERT_EQ(write(s, "hi", 2), 2);
    EXPECT_EQ(receive(s, 2), "HI");
    close(s); // the client leaving ends the input
    EXPECT_EQ(sim.wait(), 0) << sim.err();
}

TEST(SimCli, ASecondTcpClientIsToldAndClosedWhileTheFirstGoesOn)
{
    const uint16_t port = freePort();
    Simulator sim({"--serial", "tcp:" + std::to_string(port), simImage("echo")}, "");
    ASSERT_NE(sim.awaitErrLine("waits for a client on 127.0.0.1:" + std::to_string(port)), "") << sim.err();
    const int first = connectLoopback(port);
    ASSERT_GE(first, 0);
    ASSERT_EQ(write(first, "a", 1), 1);
    EXPECT_EQ(receive(first, 1), "A");
    const int second = connectLoopback(port);
    ASSERT_GE(second, 0);
    ASSERT_EQ(write(second, "b", 1), 1);
    const std::string told = "mulcon-sim: LPUART0 on 127.0.0.1:" + std::to_string(port) + " already has a client\n";
    EXPECT_EQ(receive(second, told.size() + 1), told); // and then the end of the stream
    close(second);
    ASSERT_EQ(write(first, "c", 1), 1);
    EXPECT_EQ(receive(first, 1), "C");
    close(first);
    EXPECT_EQ(sim.wait(), 0) << sim.err();
    EXPECT_EQ(sim.out(), "");
}

TEST(SimCli, ServesLpuartOnAPtyAndStopsOnInterrupt)
{
    Simulator sim({"--serial", "pty", simImage("echo")}, "");
    const std::string line = sim.awaitErrLine("LPUART0 on /dev/");
    ASSERT_NE(line, "") << sim.err();
    const std::string path = line.substr(line.find("/dev/"));
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, "ok", 2), 2);
    EXPECT_EQ(receive(fd, 2), "OK");
    sim.signal(SIGINT);
    EXPECT_EQ(sim.wait(), 130) << sim.err();
    EXPECT_NE(sim.err().find("mulcon-sim: interrupted at"), std::string::npos) << sim.err();
    close(fd);
}

} // namespace

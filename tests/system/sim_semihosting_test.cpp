// Semihosting: each operation against a fake core, and a program run by mulcon-sim compared with the
// same program under QEMU's semihosting (Debian's qemu-system-arm, machine microbit).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elf_image.h"
#include "file_text.h"
#include "semihosting.h"
#include "sim_images.h"

namespace mulcon::sim {
namespace {

// R0, R1 and 256 bytes of RAM at 0x20000000; a test writes argument blocks and strings there.
class FakeCore : public SemihostingCore {
  public:
    static constexpr uint32_t kBase = 0x20000000u;

    uint32_t r0() const override { return r[0]; }
    uint32_t r1() const override { return r[1]; }
    void setR0(uint32_t value) override { r[0] = value; }
    bool read(uint32_t address, std::span<uint8_t> out) const override
    {
        if (!inside(address, out.size())) {
            return false;
        }
        std::copy_n(ram.begin() + (address - kBase), out.size(), out.begin());
        return true;
    }
    bool write(uint32_t address, std::span<const uint8_t> data) override
    {
        if (!inside(address, data.size())) {
            return false;
        }
        std::ranges::copy(data, ram.begin() + (address - kBase)); // memcpy would take an empty span's null data()
        return true;
    }
    double seconds() const override { return simulated; }

    void words(uint32_t at, std::initializer_list<uint32_t> values)
    {
        for (uint32_t value : values) {
            std::memcpy(&ram[at - kBase], &value, 4);
            at += 4;
        }
    }
    void text(uint32_t at, std::string_view value) { std::memcpy(&ram[at - kBase], value.data(), value.size()); }

    std::array<uint32_t, 2> r{};
    std::array<uint8_t, 256> ram{};
    double simulated = 0.0;

  private:
    static bool inside(uint32_t address, size_t size)
    {
        return address >= kBase && uint64_t{address} + size <= uint64_t{kBase} + 256;
    }
};

class SemihostingOps : public testing::Test {
  protected:
    SemihostingOps()
        : semihosting({[this](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); },
                       [this](std::span<const uint8_t> b) { err.append(b.begin(), b.end()); },
                       [this]() -> std::optional<uint8_t> {
                           if (input.empty()) {
                               return std::nullopt;
                           }
                           uint8_t byte = static_cast<uint8_t>(input.front());
                           input.erase(0, 1);
                           return byte;
                       },
                       [] { return int64_t{1766000000}; }})
    {
    }

    // R0 after the call; `exit` gets the status when the call was an exit.
    uint32_t call(uint32_t operation, uint32_t argument, std::optional<int>* exit = nullptr)
    {
        core.r = {operation, argument};
        std::optional<int> status = semihosting.call(core);
        if (exit != nullptr) {
            *exit = status;
        }
        EXPECT_TRUE(exit != nullptr || !status) << "an unexpected exit";
        return core.r[0];
    }

    uint32_t open(std::string_view name, uint32_t mode)
    {
        core.text(0x20000080u, name);
        core.words(0x20000000u, {0x20000080u, mode, static_cast<uint32_t>(name.size())});
        return call(Semihosting::kOpen, 0x20000000u);
    }

    uint32_t errnoNow() { return call(Semihosting::kErrno, 0); }

    FakeCore core;
    std::string out, err, input;
    Semihosting semihosting;
};

constexpr uint32_t kFailed = 0xFFFFFFFFu;

TEST_F(SemihostingOps, OpenGivesTheConsoleOnlyByMode)
{
    EXPECT_EQ(open(":tt", 0), 1u);
    EXPECT_EQ(open(":tt", 3), 1u);
    EXPECT_EQ(open(":tt", 4), 2u);
    EXPECT_EQ(open(":tt", 8), 3u);
    EXPECT_EQ(call(Semihosting::kIsTty, 2), 1u);
    EXPECT_EQ(open("/etc/passwd", 0), kFailed);
    EXPECT_EQ(errnoNow(), 2u);
    EXPECT_EQ(open(":tt", 12), kFailed);
    EXPECT_EQ(errnoNow(), 22u);
    core.words(0x20000000u, {0x30000000u, 0, 3}); // the name outside memory
    EXPECT_EQ(call(Semihosting::kOpen, 0x20000000u), kFailed);
    EXPECT_EQ(errnoNow(), 14u);
    EXPECT_EQ(call(Semihosting::kOpen, 0x200000FCu), kFailed) << "the block runs off the memory";
    EXPECT_EQ(call(Semihosting::kClose, 2), 0u);
    EXPECT_EQ(call(Semihosting::kClose, 2), kFailed);
    EXPECT_EQ(errnoNow(), 9u);
    EXPECT_EQ(call(Semihosting::kIsTty, 7), 0u);
}

TEST_F(SemihostingOps, OutputOperations)
{
    core.text(0x20000040u, std::string_view("hi\0", 3));
    EXPECT_EQ(call(Semihosting::kWriteC, 0x20000041u), 0u);
    EXPECT_EQ(call(Semihosting::kWrite0, 0x20000040u), 0u);
    EXPECT_EQ(out, "ihi");
    core.ram.back() = 'x'; // a string that never ends inside memory writes nothing
    EXPECT_EQ(call(Semihosting::kWrite0, 0x200000FFu), kFailed);
    EXPECT_EQ(call(Semihosting::kWriteC, 0x30000000u), kFailed);
    EXPECT_EQ(out, "ihi");

    const uint32_t stdout = open(":tt", 4);
    const uint32_t stderr = open(":tt", 8);
    core.text(0x20000060u, "payload");
    core.words(0x20000000u, {stdout, 0x20000060u, 7});
    EXPECT_EQ(call(Semihosting::kWrite, 0x20000000u), 0u);
    core.words(0x20000000u, {stderr, 0x20000060u, 3});
    EXPECT_EQ(call(Semihosting::kWrite, 0x20000000u), 0u);
    EXPECT_EQ(out, "ihipayload");
    EXPECT_EQ(err, "pay");
    // Bad handles and buffers: nothing written, the whole length reported back.
    for (std::array<uint32_t, 3> block :
         {std::array<uint32_t, 3>{99, 0x20000060u, 5}, {1, 0x20000060u, 5}, {stdout, 0x200000F0u, 0x20}}) {
        core.words(0x20000000u, {block[0], block[1], block[2]});
        EXPECT_EQ(call(Semihosting::kWrite, 0x20000000u), block[2]);
    }
    EXPECT_EQ(errnoNow(), 14u);
    EXPECT_EQ(out, "ihipayload");
}

TEST_F(SemihostingOps, InputOperationsEndWithTheLineOrTheInput)
{
    input = "xab\ncd";
    EXPECT_EQ(call(Semihosting::kReadC, 0), static_cast<uint32_t>('x'));
    const uint32_t stdin = open(":tt", 0);
    core.words(0x20000000u, {stdin, 0x20000040u, 10});
    EXPECT_EQ(call(Semihosting::kRead, 0x20000000u), 7u);
    EXPECT_EQ(std::string(core.ram.begin() + 0x40, core.ram.begin() + 0x43), "ab\n");
    EXPECT_EQ(call(Semihosting::kRead, 0x20000000u), 8u);
    EXPECT_EQ(std::string(core.ram.begin() + 0x40, core.ram.begin() + 0x42), "cd");
    EXPECT_EQ(call(Semihosting::kRead, 0x20000000u), 10u) << "at the end of the input nothing is read";
    EXPECT_EQ(call(Semihosting::kReadC, 0), kFailed);
    core.words(0x20000000u, {2, 0x20000040u, 4}); // not open for reading
    EXPECT_EQ(call(Semihosting::kRead, 0x20000000u), 4u);
    EXPECT_EQ(errnoNow(), 9u);
}

TEST_F(SemihostingOps, ClockTimeHeapAndUnknownOperations)
{
    core.simulated = 1.239;
    EXPECT_EQ(call(Semihosting::kClock, 0), 123u);
    EXPECT_EQ(call(Semihosting::kTime, 0), 1766000000u);
    core.words(0x20000000u, {0x20000010u});
    core.words(0x20000010u, {1, 2, 3, 4});
    EXPECT_EQ(call(Semihosting::kHeapInfo, 0x20000000u), 0u);
    EXPECT_EQ(std::vector<uint8_t>(core.ram.begin() + 0x10, core.ram.begin() + 0x20), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(call(Semihosting::kIsError, kFailed), 1u);
    EXPECT_EQ(call(Semihosting::kIsError, 5), 0u);
    EXPECT_EQ(call(0x99, 0), kFailed);
    EXPECT_EQ(errnoNow(), 22u);
}

TEST_F(SemihostingOps, ExitsGiveTheStatus)
{
    struct Case {
        uint32_t operation;
        std::vector<uint32_t> block; // empty: R1 is the reason itself
        uint32_t reason;
        std::optional<int> status;
    };
    const std::vector<Case> cases{
        {Semihosting::kExit, {}, Semihosting::kApplicationExit, 0},
        {Semihosting::kExit, {}, 0x20023, 1},
        {Semihosting::kExitExtended, {Semihosting::kApplicationExit, 7}, 0, 7},
        {Semihosting::kExitExtended, {Semihosting::kApplicationExit, 0x1FF}, 0, 0xFF},
        {Semihosting::kExitExtended, {0x20023, 7}, 0, 1},
    };
    for (const Case& c : cases) {
        std::optional<int> status;
        uint32_t argument = c.reason;
        if (!c.block.empty()) {
            core.words(0x20000020u, {c.block[0], c.block[1]});
            argument = 0x20000020u;
        }
        call(c.operation, argument, &status);
        EXPECT_EQ(status, c.status) << c.operation << " " << argument;
    }
    std::optional<int> status;
    EXPECT_EQ(call(Semihosting::kExitExtended, 0x30000000u, &status), kFailed);
    EXPECT_FALSE(status) << "an unreadable block is no exit";
}

// ---- The program in mulcon-sim and in QEMU ------------------------------------------------------

std::string scratch(const std::string& name)
{
    return testing::TempDir() + "/sim_semihosting_" + std::to_string(getpid()) + "_" + name;
}

// The semihosting image with its g_mode bytes set.
std::string imageWithMode(const std::string& mode)
{
    const std::string original = simImage("semihosting");
    const ElfImage elf = ElfImage::load(original);
    const Symbol* symbol = elf.find("g_mode");
    EXPECT_NE(symbol, nullptr);
    std::string bytes = readFile(original);
    uint32_t phoff = 0, offset = 0, vaddr = 1;
    std::memcpy(&phoff, bytes.data() + 28, 4);
    std::memcpy(&offset, bytes.data() + phoff + 4, 4);
    std::memcpy(&vaddr, bytes.data() + phoff + 8, 4);
    EXPECT_EQ(vaddr, 0u) << "the first segment loads the flash from 0";
    bytes.replace(offset + (symbol == nullptr ? 0 : symbol->address), mode.size(), mode);
    const std::string path = scratch(mode + ".elf");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct Outcome {
    std::string out;
    std::string err;
    int status;
};

Outcome run(const std::string& command, const std::string& input)
{
    const std::string in = scratch("in"), out = scratch("out"), err = scratch("err");
    std::ofstream(in, std::ios::binary) << input;
    const int result = std::system(("timeout 30 " + command + " <" + in + " >" + out + " 2>" + err).c_str());
    return Outcome{readFile(out), readFile(err), WIFEXITED(result) ? WEXITSTATUS(result) : -1};
}

Outcome inSimulator(const std::string& image, const std::string& input = "", const std::string& options = "")
{
    return run(std::string(simExecutable()) + " " + options + " " + image, input);
}

TEST(SemihostingProgram, OutputAndExitStatusAreQemus)
{
    ASSERT_EQ(std::system("command -v qemu-system-arm >/dev/null"), 0)
        << "qemu-system-arm is missing: scripts/setup.sh installs it";
    for (const std::string mode : {"A0", "R0", "E7", "E0"}) {
        const std::string image = imageWithMode(mode);
        const Outcome ours = inSimulator(image);
        const Outcome qemu =
            run("qemu-system-arm -M microbit -semihosting-config enable=on,target=native -display none "
                "-monitor none -serial null -kernel " +
                    image,
                "");
        // QEMU puts the character operations' text (SYS_WRITEC, SYS_WRITE0) on its stderr, the
        // console handle's on its stdout; the program writes the former first.
        EXPECT_EQ(ours.out, qemu.err + qemu.out) << mode;
        EXPECT_EQ(ours.status, qemu.status) << mode;
        EXPECT_NE(ours.out.find("write0: hello\nc\nwrite: handle for output given\nwrite returns ok\n0\n"),
                  std::string::npos)
            << ours.out;
        EXPECT_EQ(ours.out.find("still running"), std::string::npos);
        EXPECT_NE(ours.err.find("exited through semihosting with status " + std::to_string(ours.status)),
                  std::string::npos)
            << ours.err;
    }
    EXPECT_EQ(inSimulator(imageWithMode("E7")).status, 7);
    EXPECT_EQ(inSimulator(imageWithMode("R0")).status, 1);
}

TEST(SemihostingProgram, ReadsTheSimulatorsInput)
{
    const Outcome ours = inSimulator(imageWithMode("I3"), "xyz\nrest");
    EXPECT_NE(ours.out.find("read: 'xyz\n', 0 not read\nbad handle: 1 not written, errno 9\nclose: 0\n"),
              std::string::npos)
        << ours.out;
    EXPECT_EQ(ours.status, 3);
}

TEST(SemihostingProgram, WithoutSemihostingTheBkptFaults)
{
    const Outcome ours = inSimulator(imageWithMode("A0"), "", "--no-semihosting");
    EXPECT_EQ(ours.out, "");
    EXPECT_EQ(ours.status, 3) << ours.err;
    EXPECT_NE(ours.err.find("BKPT instruction with no debugger attached"), std::string::npos) << ours.err;
}

} // namespace
} // namespace mulcon::sim

#include "semihosting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace mulcon::sim {
namespace {

constexpr uint32_t kFailed = 0xFFFFFFFFu;
constexpr uint32_t kMaxTransfer = 1u << 20; // per SYS_READ or SYS_WRITE, to keep a wild length bounded
constexpr uint32_t kMaxString = 4096;       // of a file name or a SYS_WRITE0 string
// Host errno values the program reads back through SYS_ERRNO.
constexpr uint32_t kNoEntry = 2;
constexpr uint32_t kBadHandle = 9;
constexpr uint32_t kFault = 14;
constexpr uint32_t kInvalid = 22;

// Words of an argument block; none when the block cannot be read.
template <size_t N> std::optional<std::array<uint32_t, N>> words(const SemihostingCore& core, uint32_t address)
{
    std::array<uint8_t, 4 * N> bytes{};
    if (!core.read(address, bytes)) {
        return std::nullopt;
    }
    std::array<uint32_t, N> values{};
    for (size_t i = 0; i < N; ++i) {
        values[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                    static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return values;
}

// A NUL-terminated string of at most kMaxString bytes; none when it cannot be read whole.
std::optional<std::vector<uint8_t>> cString(const SemihostingCore& core, uint32_t address)
{
    std::vector<uint8_t> text;
    for (uint32_t i = 0; i < kMaxString; ++i) {
        uint8_t byte = 0;
        if (!core.read(address + i, std::span(&byte, 1))) {
            return std::nullopt;
        }
        if (byte == 0) {
            return text;
        }
        text.push_back(byte);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> Semihosting::call(SemihostingCore& core)
{
    const uint32_t argument = core.r1();
    uint32_t result = kFailed;
    switch (core.r0()) {
    case kOpen:
        result = open(core, argument);
        break;
    case kClose:
        result = close(argument);
        break;
    case kWriteC:
        result = writeChar(core, argument);
        break;
    case kWrite0:
        result = writeString(core, argument);
        break;
    case kWrite:
        result = write(core, argument);
        break;
    case kRead:
        result = read(core, argument);
        break;
    case kReadC:
        result = readChar();
        break;
    case kIsError:
        result = static_cast<int32_t>(argument) < 0 ? 1 : 0;
        break;
    case kIsTty:
        result = isTty(argument);
        break;
    case kClock:
        result = static_cast<uint32_t>(std::floor(core.seconds() * 100.0)); // centiseconds
        break;
    case kTime:
        result = static_cast<uint32_t>(host_.now());
        break;
    case kErrno:
        result = errno_;
        break;
    case kHeapInfo:
        result = heapInfo(core, argument);
        break;
    case kExit:
        return argument == kApplicationExit ? 0 : 1;
    case kExitExtended:
        if (auto status = exitExtended(core, argument)) {
            return status;
        }
        result = fail(kFault);
        break;
    default:
        result = fail(kInvalid);
        break;
    }
    core.setR0(result);
    return std::nullopt;
}

uint32_t Semihosting::fail(uint32_t error)
{
    errno_ = error;
    return kFailed;
}

Semihosting::Handle Semihosting::handle(uint32_t value) const
{
    if (value >= static_cast<uint32_t>(Handle::In) && value <= static_cast<uint32_t>(Handle::Err) && open_[value]) {
        return static_cast<Handle>(value);
    }
    return Handle::None;
}

// [name, mode, length]: ":tt" in a read mode (0-3) is the input, in a write mode (4-7) the output,
// in an append mode (8-11) the error output.
uint32_t Semihosting::open(SemihostingCore& core, uint32_t block)
{
    auto args = words<3>(core, block);
    auto name = args ? cString(core, (*args)[0]) : std::nullopt;
    if (!name || (*args)[1] > 11) {
        return fail(!name ? kFault : kInvalid);
    }
    if (std::string_view(reinterpret_cast<const char*>(name->data()), name->size()) != ":tt") {
        return fail(kNoEntry); // the host's files stay closed to the program
    }
    const uint32_t opened = (*args)[1] / 4 + 1;
    open_[opened] = true;
    return opened;
}

uint32_t Semihosting::close(uint32_t value)
{
    const Handle h = handle(value);
    if (h == Handle::None) {
        return fail(kBadHandle);
    }
    open_[static_cast<uint32_t>(h)] = false;
    return 0;
}

uint32_t Semihosting::writeChar(SemihostingCore& core, uint32_t address)
{
    uint8_t byte = 0;
    if (!core.read(address, std::span(&byte, 1))) {
        return fail(kFault);
    }
    host_.out(std::span(&byte, 1));
    return 0;
}

uint32_t Semihosting::writeString(SemihostingCore& core, uint32_t address)
{
    auto text = cString(core, address);
    if (!text) {
        return fail(kFault);
    }
    host_.out(*text);
    return 0;
}

// [handle, buffer, length]: the bytes not written.
uint32_t Semihosting::write(SemihostingCore& core, uint32_t block)
{
    auto args = words<3>(core, block);
    if (!args) {
        return fail(kFault);
    }
    const auto [value, buffer, length] = *args;
    const Handle h = handle(value);
    if (h == Handle::None || h == Handle::In) {
        errno_ = kBadHandle;
        return length;
    }
    std::vector<uint8_t> bytes(std::min(length, kMaxTransfer));
    if (!core.read(buffer, bytes)) {
        errno_ = kFault;
        return length;
    }
    (h == Handle::Out ? host_.out : host_.err)(bytes);
    return length - static_cast<uint32_t>(bytes.size());
}

// [handle, buffer, length]: the bytes not read; all of them at the end of the input.
uint32_t Semihosting::read(SemihostingCore& core, uint32_t block)
{
    auto args = words<3>(core, block);
    if (!args) {
        return fail(kFault);
    }
    const auto [value, buffer, length] = *args;
    if (handle(value) != Handle::In) {
        errno_ = kBadHandle;
        return length;
    }
    std::vector<uint8_t> bytes;
    while (bytes.size() < std::min(length, kMaxTransfer)) {
        const std::optional<uint8_t> byte = host_.in();
        if (!byte) {
            break;
        }
        bytes.push_back(*byte);
        if (*byte == '\n') {
            break; // a console read ends with the line
        }
    }
    if (!core.write(buffer, bytes)) {
        errno_ = kFault;
        return length;
    }
    return length - static_cast<uint32_t>(bytes.size());
}

uint32_t Semihosting::readChar()
{
    const std::optional<uint8_t> byte = host_.in();
    return byte ? *byte : kFailed;
}

uint32_t Semihosting::isTty(uint32_t value)
{
    if (handle(value) == Handle::None) {
        errno_ = kBadHandle;
        return 0;
    }
    return 1;
}

// The C library's start-up asks where heap and stack go: zeros leave its own defaults.
uint32_t Semihosting::heapInfo(SemihostingCore& core, uint32_t address)
{
    auto block = words<1>(core, address);
    const std::array<uint8_t, 16> zeros{};
    if (!block || !core.write((*block)[0], zeros)) {
        return fail(kFault);
    }
    return 0;
}

// [reason, status]: the status for an application exit, 1 for any other reason.
std::optional<int> Semihosting::exitExtended(SemihostingCore& core, uint32_t block)
{
    auto args = words<2>(core, block);
    if (!args) {
        return std::nullopt;
    }
    return (*args)[0] == kApplicationExit ? static_cast<int>((*args)[1] & 0xFFu) : 1;
}

// ---- On the machine ------------------------------------------------------------------------------

namespace {

// R0, R1 and the program's memory (flash and RAM to read, RAM to write) of the machine's core.
class MachineCore : public SemihostingCore {
  public:
    explicit MachineCore(Machine& machine) : machine_(machine) {}
    uint32_t r0() const override { return machine_.readRegister(CoreRegister::R0); }
    uint32_t r1() const override { return machine_.readRegister(CoreRegister::R1); }
    void setR0(uint32_t value) override { machine_.writeRegister(CoreRegister::R0, value); }
    bool read(uint32_t address, std::span<uint8_t> out) const override
    {
        return machine_.readMemory(address, out) == out.size();
    }
    bool write(uint32_t address, std::span<const uint8_t> data) override
    {
        return address >= ElfImage::kRamBase && machine_.writeMemory(address, data);
    }
    double seconds() const override { return machine_.stats().seconds; }

  private:
    Machine& machine_;
};

} // namespace

bool MachineSemihosting::handleBkpt(uint8_t imm, Machine& machine)
{
    if (imm != kBkptImmediate || (machine.debuggerAttached() && !whileDebugging_)) {
        return false;
    }
    MachineCore core(machine);
    if (std::optional<int> status = semihosting_.call(core)) {
        exitStatus_ = status;
        machine.requestStop();
    }
    return true;
}

} // namespace mulcon::sim

// ARM semihosting as QEMU implements it for M-profile cores: a program asks the host for console
// input and output, the time and an exit with BKPT 0xAB, the operation number in R0 and its
// argument (a value, or the address of an argument block of words) in R1; the result comes back in
// R0. Files are the console only: ":tt" opened for reading is the input, for writing the output,
// for appending the error output; the program gets no access to the host's files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "machine.h"

namespace mulcon::sim {

// What semihosting needs of the core: R0 and R1, memory by the program's addresses, and the
// simulated time.
class SemihostingCore {
  public:
    virtual ~SemihostingCore() = default;
    virtual uint32_t r0() const = 0;
    virtual uint32_t r1() const = 0;
    virtual void setR0(uint32_t value) = 0;
    // All or nothing; false where the program could not read or write.
    virtual bool read(uint32_t address, std::span<uint8_t> out) const = 0;
    virtual bool write(uint32_t address, std::span<const uint8_t> data) = 0;
    virtual double seconds() const = 0; // simulated time since reset
};

// The host's side: the console streams and the wall clock.
struct SemihostingHost {
    std::function<void(std::span<const uint8_t>)> out;
    std::function<void(std::span<const uint8_t>)> err;
    std::function<std::optional<uint8_t>()> in; // the next input byte; none at the end of input
    std::function<int64_t()> now;               // seconds since the epoch
};

class Semihosting {
  public:
    // The operations offered (R0).
    enum Operation : uint32_t {
        kOpen = 0x01,
        kClose = 0x02,
        kWriteC = 0x03,
        kWrite0 = 0x04,
        kWrite = 0x05,
        kRead = 0x06,
        kReadC = 0x07,
        kIsError = 0x08,
        kIsTty = 0x09,
        kClock = 0x10,
        kTime = 0x11,
        kErrno = 0x13,
        kHeapInfo = 0x16,
        kExit = 0x18,
        kExitExtended = 0x20,
    };
    static constexpr uint32_t kApplicationExit = 0x20026; // the exit reason of a normal end

    explicit Semihosting(SemihostingHost host) : host_(std::move(host)) {}

    // Carries out the operation the core asks for. The exit status when the program asked to exit.
    std::optional<int> call(SemihostingCore& core);

  private:
    enum class Handle : uint32_t { None = 0, In = 1, Out = 2, Err = 3 };

    // Each returns the value for R0.
    uint32_t open(SemihostingCore& core, uint32_t block);
    uint32_t close(uint32_t handle);
    uint32_t writeChar(SemihostingCore& core, uint32_t address);
    uint32_t writeString(SemihostingCore& core, uint32_t address);
    uint32_t write(SemihostingCore& core, uint32_t block);
    uint32_t read(SemihostingCore& core, uint32_t block);
    uint32_t readChar();
    uint32_t isTty(uint32_t handle);
    uint32_t heapInfo(SemihostingCore& core, uint32_t address);
    uint32_t fail(uint32_t error);
    std::optional<int> exitExtended(SemihostingCore& core, uint32_t block);
    Handle handle(uint32_t value) const;

    SemihostingHost host_;
    uint32_t errno_ = 0;
    bool open_[4] = {}; // by handle; SYS_OPEN of ":tt" opens them
};

// Semihosting on the simulated machine: it takes BKPT 0xAB while no debugger is attached, and with
// one only when the debugger asked for it (otherwise the BKPT stops the run for the debugger);
// without it installed, BKPT 0xAB faults as on a board without a probe. An exit request stops the
// run, with the program's status.
class MachineSemihosting : public BkptHandler {
  public:
    static constexpr uint8_t kBkptImmediate = 0xAB;

    explicit MachineSemihosting(SemihostingHost host) : semihosting_(std::move(host)) {}

    bool handleBkpt(uint8_t imm, Machine& machine) override;
    // The status the program exited with, once it did.
    std::optional<int> exitStatus() const { return exitStatus_; }
    void setWhileDebugging(bool enabled) { whileDebugging_ = enabled; }
    bool whileDebugging() const { return whileDebugging_; }

  private:
    Semihosting semihosting_;
    std::optional<int> exitStatus_;
    bool whileDebugging_ = false;
};

} // namespace mulcon::sim

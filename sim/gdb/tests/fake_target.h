// A target for the protocol tests: registers, a small memory map with a flash region (read-only but
// to flash programming), RAM, the four registers of LPUART0 and holes, breakpoint and watchpoint
// sets, and runs whose outcome a test scripts.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "target.h"

namespace mulcon::gdb::test {

class FakeTarget : public Target {
  public:
    static constexpr uint32_t kRomBase = 0x00000000u; // readable, refuses writes
    static constexpr uint32_t kRomSize = 0x100u;
    static constexpr uint32_t kRamBase = 0x20000000u; // readable and writable
    static constexpr uint32_t kRamSize = 0x1000u;
    static constexpr uint32_t kUartBase = 0x40054000u; // LPUART0 BAUD, STAT, CTRL, DATA
    static constexpr uint32_t kUartSize = 0x10u;
    static constexpr uint32_t kSector = 0x40u;
    static constexpr unsigned kHardwareBreakpoints = 2;

    FakeTarget()
    {
        for (unsigned i = 0; i < kRegisterCount; ++i) {
            registers[i] = 0x11111111u * (i % 15 + 1);
        }
        for (uint32_t i = 0; i < kRomSize; ++i) {
            rom[i] = static_cast<uint8_t>(i);
        }
        for (uint32_t i = 0; i < kRamSize; ++i) {
            ram[i] = static_cast<uint8_t>(0xA0 ^ i);
        }
        const uint8_t uartBytes[kUartSize] = {0x08, 0x00, 0x00, 0x19, 0x00, 0x00, 0xC0, 0x00,
                                              0x00, 0x00, 0x0C, 0x00, 0x00, 0x10, 0x00, 0x00};
        std::memcpy(uart.data(), uartBytes, kUartSize);
    }

    uint32_t readRegister(RegisterId id) override { return registers[static_cast<size_t>(id)]; }
    void writeRegister(RegisterId id, uint32_t value) override { registers[static_cast<size_t>(id)] = value; }

    size_t readMemory(uint32_t address, std::span<uint8_t> out) override
    {
        size_t count = 0;
        for (; count < out.size(); ++count) {
            const uint8_t* byte = locate(address + static_cast<uint32_t>(count));
            if (byte == nullptr) {
                break;
            }
            out[count] = *byte;
        }
        return count;
    }

    bool writeMemory(uint32_t address, std::span<const uint8_t> data) override
    {
        if (!lock.empty()) {
            return false;
        }
        if (within(address, data.size(), kRamBase, kRamSize)) {
            std::ranges::copy(data, ram.begin() + (address - kRamBase));
            return true;
        }
        if (within(address, data.size(), kUartBase, kUartSize)) {
            std::ranges::copy(data, uart.begin() + (address - kUartBase));
            return true;
        }
        return false;
    }

    bool eraseFlash(uint32_t address, uint32_t length) override
    {
        if (!within(address, length, kRomBase, kRomSize) || address % kSector != 0 || length % kSector != 0) {
            return false;
        }
        std::memset(&rom[address], 0xFF, length);
        ++erases;
        return true;
    }

    bool programFlash(uint32_t address, std::span<const uint8_t> data) override
    {
        if (!within(address, data.size(), kRomBase, kRomSize)) {
            return false;
        }
        std::ranges::copy(data, rom.begin() + address); // an empty write is fine anywhere up to the end
        return true;
    }

    std::span<const MemoryRegion> memoryMap() const override { return kMap; }
    std::string memoryLock() const override { return lock; }

    StopReason step() override
    {
        ++steps;
        registers[static_cast<size_t>(RegisterId::Pc)] += 2;
        return StopReason{StopKind::Step};
    }

    // Returns the next scripted stop; with none left, runs until interrupted.
    StopReason resume(std::stop_token interrupt) override
    {
        std::unique_lock lock(mutex_);
        ++resumes;
        running_ = true;
        started_.notify_all();
        if (!scriptedStops.empty()) {
            StopReason reason = scriptedStops.front();
            scriptedStops.pop_front();
            running_ = false;
            return reason;
        }
        std::condition_variable_any wake;
        wake.wait(lock, interrupt, [] { return false; });
        running_ = false;
        return StopReason{StopKind::Interrupted};
    }

    // Waits until a resume has begun (for tests that interrupt a run); false after five seconds.
    bool waitUntilRunning()
    {
        std::unique_lock lock(mutex_);
        return started_.wait_for(lock, std::chrono::seconds(5), [this] { return running_; });
    }

    bool insertBreakpoint(BreakpointType type, uint32_t address) override
    {
        if (!executable(address) || (type == BreakpointType::Hardware && !hardwareBreakpoints.contains(address) &&
                                     hardwareBreakpoints.size() == kHardwareBreakpoints)) {
            return false;
        }
        (type == BreakpointType::Software ? softwareBreakpoints : hardwareBreakpoints).insert(address);
        return true;
    }

    bool removeBreakpoint(BreakpointType type, uint32_t address) override
    {
        (type == BreakpointType::Software ? softwareBreakpoints : hardwareBreakpoints).erase(address);
        return true;
    }

    bool insertWatchpoint(WatchType type, uint32_t address, uint32_t length) override
    {
        if (locate(address) == nullptr || locate(address + length - 1) == nullptr) {
            return false;
        }
        watchpoints.insert({type, address, length});
        return true;
    }

    bool removeWatchpoint(WatchType type, uint32_t address, uint32_t length) override
    {
        watchpoints.erase({type, address, length});
        return true;
    }

    void setDebuggerAttached(bool attached) override { debuggerAttached = attached; }
    bool setSemihosting(bool enabled) override
    {
        if (offersSemihosting) {
            semihosting = enabled;
        }
        return offersSemihosting;
    }

    void reset() override
    {
        ++resets;
        registers[static_cast<size_t>(RegisterId::Pc)] = 0x00000040u;
    }

    std::array<uint32_t, kRegisterCount> registers{};
    std::array<uint8_t, kRomSize> rom{};
    std::array<uint8_t, kRamSize> ram{};
    std::array<uint8_t, kUartSize> uart{};
    std::string lock; // a reason for no memory access, when set
    std::set<uint32_t> softwareBreakpoints;
    std::set<uint32_t> hardwareBreakpoints;
    std::set<std::tuple<WatchType, uint32_t, uint32_t>> watchpoints;
    std::deque<StopReason> scriptedStops;
    bool debuggerAttached = false;
    bool offersSemihosting = true;
    bool semihosting = false;
    int steps = 0;
    int resumes = 0;
    int resets = 0;
    int erases = 0;

    // Everything a refused request must leave alone.
    auto observableState() const
    {
        return std::tuple(registers, rom, ram, uart, softwareBreakpoints, hardwareBreakpoints, watchpoints, steps,
                          resets, semihosting);
    }

  private:
    static constexpr std::array<MemoryRegion, 3> kMap{{{RegionKind::Flash, kRomBase, kRomSize, kSector},
                                                       {RegionKind::Ram, kRamBase, kRamSize, 0},
                                                       {RegionKind::Peripheral, kUartBase, kUartSize, 0}}};

    static bool within(uint32_t address, size_t length, uint32_t base, uint32_t size)
    {
        return address >= base && uint64_t{address} + length <= uint64_t{base} + size;
    }

    bool executable(uint32_t address) const { return address - kRomBase < kRomSize; }

    uint8_t* locate(uint32_t address)
    {
        if (!lock.empty()) {
            return nullptr;
        }
        if (address - kUartBase < kUartSize) {
            return &uart[address - kUartBase];
        }
        if (address - kRomBase < kRomSize) {
            return &rom[address - kRomBase];
        }
        if (address - kRamBase < kRamSize) {
            return &ram[address - kRamBase];
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::condition_variable started_;
    bool running_ = false;
};

} // namespace mulcon::gdb::test

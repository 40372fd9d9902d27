// The peripheral bus of the QT21H6: regions mapped to peripherals, clock gates, the decoder of the
// bit-manipulation engine (BFI store, UBFX load) and an access recorder. Everything unmapped faults.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device_description.h"
#include "guest_error.h"
#include "peripheral.h"
#include "system_integration.h"

namespace mulcon::model {

enum class AccessForm : uint8_t { Plain, Bfi, Ubfx };

enum class FaultKind : uint8_t {
    None,
    Unmapped,     // no peripheral at the address
    ClockGated,   // the peripheral's clock gate is off
    BadBmeAccess, // a decorated access the engine cannot perform
    Unaligned,
    GuestError, // strict mode: the access was a guest error
};

const char* faultName(FaultKind kind);

// What a decorated address of the bit-manipulation engine asks for: a BFI store or UBFX load (the
// two operations offered) of the field `width` bits wide from `bit` in the register `target`.
struct BmeOperation {
    uint32_t target;
    uint32_t bit;
    uint32_t width;
    uint32_t mask() const { return static_cast<uint32_t>(((uint64_t{1} << width) - 1) << bit); }
};

// Nullopt when `address` is not a decorated BFI/UBFX address. BFI and UBFX: bit 28 set, field bit
// in 27:23, width minus one in 22:19, register in 18:0 (the low bits of the register's address).
inline std::optional<BmeOperation> decodeBme(uint32_t address)
{
    if ((address & 0xF0000000u) != 0x50000000u) {
        return std::nullopt; // the logic operations of 0x44000000-0x4FFFFFFF are not offered
    }
    return BmeOperation{memory::PERIPHERALS.base | (address & (memory::PERIPHERALS.size - 1)), (address >> 23) & 0x1Fu,
                        ((address >> 19) & 0xFu) + 1u};
}

// One transaction as the firmware issued it. For BFI and UBFX `target` is the register the
// decoration selects and `value` the bus data (the shifted field for a BFI, the result for a UBFX).
struct Access {
    uint32_t address;
    uint32_t target;
    uint32_t width;
    AccessForm form;
    bool write;
    uint32_t value;

    bool operator==(const Access&) const = default;
};

std::string toString(const Access& access);

struct BusFault {
    FaultKind kind;
    uint32_t address;
    bool write;
};

class Bus {
  public:
    // Maps [base, base + size) to `peripheral`. With the clock gates of `gates`, an access while
    // its `gate` field is off faults.
    void map(uint32_t base, uint32_t size, Peripheral& peripheral, const SystemIntegration* gates = nullptr,
             Field gate = field::NONE);

    // One transaction of the firmware at program counter `pc`; a fault leaves every register as it
    // was and is reported in the result (in strict mode a guest error is a fault too, after the
    // access took effect).
    struct Result {
        uint32_t value = 0;
        std::optional<BusFault> fault;
    };
    Result read(uint32_t address, uint32_t width, uint32_t pc = 0);
    Result write(uint32_t address, uint32_t width, uint32_t value, uint32_t pc = 0);

    // Debug access, for the debugger and register views: the same decoding and faults, but a read
    // has no side effects (no clear-on-read, no receiver pop, no W1C), and neither form is recorded,
    // observed or reported as a guest error. A debug write acts as the firmware's write would.
    Result debugRead(uint32_t address, uint32_t width) const;
    Result debugWrite(uint32_t address, uint32_t width, uint32_t value);

    // Where guest errors go; the bus adds the address and PC of the access in progress.
    void setGuestErrorSink(std::function<void(GuestError)> sink) { guestErrorSink_ = std::move(sink); }
    void reportGuestError(GuestError error);
    void setStrict(bool strict) { strict_ = strict; }
    // The guest error a strict fault of FaultKind::GuestError stands for (the last one reported).
    const GuestError& lastGuestError() const { return lastGuestError_; }

    // Recording of transactions, for tests that assert exactly what a function accessed.
    void startRecording();
    std::vector<Access> takeRecording();
    bool recording() const { return recording_; }

    // Every transaction, after it happened (for traces).
    void setObserver(std::function<void(const Access&, const std::string& fields)> observer)
    {
        observer_ = std::move(observer);
    }

    // The peripheral and offset an address reaches, if mapped.
    Peripheral* peripheralAt(uint32_t address, uint32_t* offset = nullptr) const;

    static constexpr uint32_t kBmeFirst = memory::BME.base;
    static constexpr uint32_t kBmeLast = memory::BME.end() - 1;

  private:
    struct Region {
        uint32_t base;
        uint32_t size;
        Peripheral* peripheral;
        const SystemIntegration* gates;
        Field gate;
        bool gatedOff() const { return gates != nullptr && !gates->gateOn(gate); }
    };
    struct Decoded {
        const Region* region = nullptr;
        uint32_t offset = 0;
        FaultKind fault = FaultKind::None;
    };
    Decoded decode(uint32_t address, uint32_t width) const;
    Result access(uint32_t address, uint32_t width, uint32_t value, bool write, uint32_t pc);
    Result plainRead(uint32_t address, uint32_t width);
    Result plainWrite(uint32_t address, uint32_t width, uint32_t value);
    Result bmeRead(uint32_t address, uint32_t width);
    Result bmeWrite(uint32_t address, uint32_t width, uint32_t value);
    // Records and observes the transaction, when anyone asked (most runs: nobody).
    void note(const Access& access, const Region* region, uint32_t offset, uint32_t changed, uint32_t value)
    {
        if (recording_ || observer_) {
            tell(access, region, offset, changed, value);
        }
    }
    void tell(const Access& access, const Region* region, uint32_t offset, uint32_t changed, uint32_t value);

    std::vector<Region> regions_;
    mutable size_t lastRegion_ = 0; // where decode() found the last address
    std::vector<Access> recorded_;
    bool recording_ = false;
    std::function<void(const Access&, const std::string&)> observer_;
    std::function<void(GuestError)> guestErrorSink_;
    GuestError lastGuestError_{};
    uint32_t accessAddress_ = 0; // of the firmware's access in progress
    uint32_t accessPc_ = 0;
    bool debugAccess_ = false;
    bool guestErrorInAccess_ = false;
    bool strict_ = false;
};

} // namespace mulcon::model

// The peripheral bus of the QT21H6: regions mapped to peripherals, clock gates, the decoder of the
// bit-manipulation engine (BFI store, UBFX load) and an access recorder. Everything unmapped faults.
#pragma once

#include <array>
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
    // The same transaction without a Result, for the simulator's core: FaultKind::None when it went
    // through (a read's data in `value`), else the kind of its fault.
    [[gnu::always_inline]] FaultKind access(uint32_t address, uint32_t width, bool write, uint32_t& value, uint32_t pc)
    {
        accessAddress_ = address;
        accessPc_ = pc;
        guestErrorInAccess_ = false;
        // A poll hits one address again and again: its route is found at once.
        const Route& slot = routes_[slotOf(address)];
        if (slot.region == nullptr || slot.address != address || slot.width != width) {
            return reroute(address, width, write, value);
        }
        if (!write && slot.direct != nullptr && !recording_ && !observer_) {
            return readDirect(slot, width, value);
        }
        if (write && slot.directWrite != nullptr && !recording_ && !observer_) {
            return writeDirect(slot, width, value);
        }
        return accessVia(slot, width, write, value);
    }

    // Debug access, for the debugger and register views: the same decoding and faults, but a read
    // has no side effects (no clear-on-read, no receiver pop, no W1C), and neither form is recorded,
    // observed or reported as a guest error. A debug write acts as the firmware's write would.
    Result debugRead(uint32_t address, uint32_t width) const;
    Result debugWrite(uint32_t address, uint32_t width, uint32_t value);

    // Where guest errors go; the bus adds the address and PC of the access in progress.
    void setGuestErrorSink(std::function<void(GuestError)> sink) { guestErrorSink_ = std::move(sink); }
    void reportGuestError(GuestError error);
    void setStrict(bool strict)
    {
        strict_ = strict;
        ++routeEpoch_;
    }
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
        ++routeEpoch_;
    }

    // A read the simulator's poll path repeats without the bus: the peripheral's direct read of the
    // register, where the access is a read the bus would only pass on (a direct read offered, the
    // gate on, nobody recording or observing, guest errors not faults). It stays so while
    // routeEpoch() stays: every write to the block that holds the gates, reset, mapping and change
    // of those settings moves it.
    struct DirectPath {
        Peripheral::DirectRead read = nullptr;
        Peripheral* peripheral = nullptr;
        uint32_t offset = 0;
        uint32_t bit = 0;
        uint32_t mask = 0;    // of the field, from bit 0
        bool repeats = false; // the peripheral's directReadRepeats()
    };
    std::optional<DirectPath> directPath(uint32_t address, uint32_t width) const;
    uint64_t routeEpoch() const { return routeEpoch_; }
    // A reset or restore may have closed a gate without a write.
    void forgetDirectPaths() { ++routeEpoch_; }
    // The firmware's read of `address` at `pc` along `path`.
    uint32_t readAlong(const DirectPath& path, uint32_t address, uint32_t pc)
    {
        accessAddress_ = address; // guest errors, also of the events that follow, name the access
        accessPc_ = pc;
        return (path.read(*path.peripheral, path.offset) >> path.bit) & path.mask;
    }

    // Where an access to `address` is cached in a table of `slots` (a power of two): by the register's
    // word and, for a decorated address, its field's bit, so that the looks at the flags of one
    // register (STAT's TDRE, RDRF and OR) each keep their own.
    static constexpr size_t cacheSlot(uint32_t address, size_t slots)
    {
        return ((address >> 2) ^ (address >> 23)) & (slots - 1);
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
        bool holdsGates = false; // a write may close the gate of a region (SIM)
        // The register word that holds the gate and the gate's bits in it: null for an ungated block.
        const uint32_t* gateWord = nullptr;
        uint32_t gateMask = 0;
        bool gatedOff() const { return gateWord != nullptr && (*gateWord & gateMask) == 0; }
    };
    struct Decoded {
        const Region* region = nullptr;
        uint32_t offset = 0;
        FaultKind fault = FaultKind::None;
    };
    // Where an access of one width to one address leads, resolved once: the region and offset of
    // the register it reaches and, for a decorated address, the field. Only the clock gate can
    // change, so it alone is checked on every access.
    struct Route {
        uint32_t address = 0;
        uint32_t width = 0;             // of the access it was resolved for (it fits that width)
        const Region* region = nullptr; // null: the slot is empty
        uint32_t offset = 0;
        uint32_t bit = 0;
        uint32_t fieldWidth = 0;                 // 0: a plain access
        uint32_t fieldMask = 0;                  // the field's bits from bit 0
        Peripheral::DirectRead direct = nullptr; // the peripheral's direct read of the register
        // ... and write, for a plain access to a block that holds no gates
        Peripheral::DirectWrite directWrite = nullptr;
        uint32_t target() const { return region->base + offset; }
    };
    static size_t slotOf(uint32_t address) { return cacheSlot(address, kRoutes); }
    FaultKind accessVia(const Route& slot, uint32_t width, bool write, uint32_t& value)
    {
        if (slot.region->gatedOff()) {
            return faultOf(slot.address, width);
        }
        const Route route = slot; // the slot may take another address while the peripheral acts
        if (write) {
            writeVia(route, width, value);
        } else {
            value = readVia(route, width);
        }
        return strict_ && guestErrorInAccess_ ? FaultKind::GuestError : FaultKind::None;
    }
    // A read of a register the peripheral reads directly, with nobody to tell: the poll's path.
    FaultKind readDirect(const Route& slot, uint32_t width, uint32_t& value)
    {
        if (slot.region->gatedOff()) {
            return faultOf(slot.address, width);
        }
        const uint32_t bit = slot.bit;
        const uint32_t fieldMask = slot.fieldWidth == 0 ? 0xFFFFFFFFu : slot.fieldMask;
        value = (slot.direct(*slot.region->peripheral, slot.offset) >> bit) & fieldMask;
        return strict_ && guestErrorInAccess_ ? FaultKind::GuestError : FaultKind::None;
    }
    // A plain write the peripheral takes directly, with nobody to tell: the console's output.
    FaultKind writeDirect(const Route& slot, uint32_t width, uint32_t value)
    {
        if (slot.region->gatedOff()) {
            return faultOf(slot.address, width);
        }
        slot.directWrite(*slot.region->peripheral, slot.offset, value & widthMask(width));
        return strict_ && guestErrorInAccess_ ? FaultKind::GuestError : FaultKind::None;
    }
    FaultKind reroute(uint32_t address, uint32_t width, bool write, uint32_t& value);
    Decoded decode(uint32_t address, uint32_t width) const;
    const Region* regionAt(uint32_t address) const;
    // Null for an access that reaches no register or does not fit the one it reaches.
    const Route* route(uint32_t address, uint32_t width) const;
    // The fault of an access that has no route or does not fit it, in the order the checks come.
    FaultKind faultOf(uint32_t address, uint32_t width) const;
    uint32_t readVia(const Route& route, uint32_t width)
    {
        Peripheral& peripheral = *route.region->peripheral;
        const uint32_t value =
            route.direct != nullptr ? route.direct(peripheral, route.offset) : peripheral.read(route.offset, width);
        const uint32_t shown = route.fieldWidth == 0 ? value : (value >> route.bit) & route.fieldMask;
        note(route, width, false, shown, 0, shown);
        return shown;
    }
    void writeVia(const Route& route, uint32_t width, uint32_t value);
    // Records and observes the transaction, when anyone asked (most runs: nobody).
    void note(const Route& route, uint32_t width, bool write, uint32_t value, uint32_t changed, uint32_t shown)
    {
        if (recording_ || observer_) {
            const AccessForm form = route.fieldWidth == 0 ? AccessForm::Plain
                                    : write               ? AccessForm::Bfi
                                                          : AccessForm::Ubfx;
            tell(Access{route.address, route.target(), width, form, write, value}, route.region, route.offset, changed,
                 shown);
        }
    }
    void tell(const Access& access, const Region* region, uint32_t offset, uint32_t changed, uint32_t value);

    std::vector<Region> regions_;
    mutable size_t lastRegion_ = 0; // where regionAt() found the last address
    static constexpr size_t kRoutes = 32;
    mutable std::array<Route, kRoutes> routes_{}; // by slotOf(address)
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
    uint64_t routeEpoch_ = 0;
};

} // namespace mulcon::model

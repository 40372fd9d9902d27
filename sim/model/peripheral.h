// A memory-mapped peripheral as the bus sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "guest_error.h"

namespace mulcon::model {

// The bits an access or a field of `width` bits covers.
constexpr uint32_t widthMask(uint32_t width)
{
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

class Peripheral {
  public:
    explicit Peripheral(std::string instance) : instance_(std::move(instance)) {}
    virtual ~Peripheral() = default;
    Peripheral& operator=(const Peripheral&) = delete;

    const std::string& instance() const { return instance_; }

    // One bus read or write at `offset` inside the block, `width` 8, 16 or 32 bits, with the
    // side effects the hardware gives that access.
    virtual uint32_t read(uint32_t offset, uint32_t width) = 0;
    virtual void write(uint32_t offset, uint32_t width, uint32_t value) = 0;
    virtual void reset() = 0;

    // Debug access: what a read would return, with none of its side effects (no clear-on-read, no
    // receiver pop, no flag cleared), and no guest error.
    virtual uint32_t peek(uint32_t offset, uint32_t width) const = 0;

    // A poll reads one register again and again: where the peripheral offers it, a plain function
    // that reads the register at `offset` with exactly the value and side effects read(offset,
    // width) has, without decoding the access again. Null where it offers none.
    using DirectRead = uint32_t (*)(Peripheral& peripheral, uint32_t offset);
    virtual DirectRead directRead(uint32_t offset, uint32_t width) const
    {
        (void)offset, (void)width;
        return nullptr;
    }
    // The same for writes: a plain function that writes `value` to the register at `offset` with
    // exactly the effects write(offset, width, value) has. Null where the peripheral offers none.
    using DirectWrite = void (*)(Peripheral& peripheral, uint32_t offset, uint32_t value);
    virtual DirectWrite directWrite(uint32_t offset, uint32_t width) const
    {
        (void)offset, (void)width;
        return nullptr;
    }
    // Whether a direct read of `offset` just made, made again with nothing in between but time
    // before the next timeline event, shows the same value and changes nothing: its value changes
    // only by writes, other registers' reads and events, and its side effects are done by the first.
    virtual bool directReadRepeats(uint32_t offset) const
    {
        (void)offset;
        return false;
    }

    // The field names of a register access, for traces ("" when not described).
    virtual std::string describe(uint32_t offset, uint32_t changed, uint32_t value) const = 0;
    // The register at `offset` as guest errors name it ("STAT", "PCR[3]"); "" when none.
    virtual std::string registerName(uint32_t offset) const = 0;

    // Where the peripheral reports guest errors.
    void setGuestErrorSink(std::function<void(GuestError)> sink) { guestErrorSink_ = std::move(sink); }

  protected:
    // A copy holds the state of the peripheral it copies, wired to the same device: a snapshot's,
    // whose state the models take back (and give again) with their assignState.
    Peripheral(const Peripheral&) = default;

    void report(GuestError error) const
    {
        if (guestErrorSink_) {
            guestErrorSink_(std::move(error));
        }
    }

  private:
    std::string instance_;
    std::function<void(GuestError)> guestErrorSink_;
};

} // namespace mulcon::model

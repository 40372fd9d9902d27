// A memory-mapped peripheral as the bus sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mulcon::model {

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

    // The field names of a register access, for traces ("" when not described).
    virtual std::string describe(uint32_t offset, uint32_t changed, uint32_t value) const = 0;

protected:
    // A copy holds the state of the peripheral it copies, wired to the same device: a snapshot that
    // is restored into that peripheral's place.
    Peripheral(const Peripheral&) = default;

private:
    std::string instance_;
};

}  // namespace mulcon::model

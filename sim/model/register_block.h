// A peripheral whose registers come from the device description: reset values, reserved bits,
// read-only and write-1-to-clear fields are applied by one generic path; a peripheral model adds
// only its side effects.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "device_description.h"
#include "peripheral.h"

namespace mulcon::model {

class RegisterBlock : public Peripheral {
public:
    RegisterBlock(std::string instance, std::string_view block);

    uint32_t read(uint32_t offset, uint32_t width) override;
    void write(uint32_t offset, uint32_t width, uint32_t value) override;
    void reset() override;
    std::string describe(uint32_t offset, uint32_t changed, uint32_t value) const override;

    // Direct access for the model itself and for tests: no side effects, no access rules.
    uint32_t value(std::string_view reg, uint32_t index = 0) const;
    void setValue(std::string_view reg, uint32_t value, uint32_t index = 0);
    uint32_t field(std::string_view reg, uint32_t bit, uint32_t width, uint32_t index = 0) const;
    void setField(std::string_view reg, uint32_t bit, uint32_t width, uint32_t fieldValue, uint32_t index = 0);

    // Where an access to an undescribed offset or with the wrong width is reported.
    void setGuestErrorSink(std::function<void(const std::string&)> sink) { guestError_ = std::move(sink); }

protected:
    struct Slot {
        const RegisterInfo* info;
        uint32_t index;
        RegisterMasks masks;
        uint32_t value;
    };
    // Side effects: the value a read returns, and what a write does after the access rules.
    virtual uint32_t onRead(const Slot& slot) { return slot.value; }
    virtual void onWrite(Slot& slot, uint32_t previous) { (void)slot, (void)previous; }
    virtual void onReset() {}

    Slot& slot(std::string_view reg, uint32_t index = 0);
    const Slot& slot(std::string_view reg, uint32_t index = 0) const;
    void guestError(const std::string& what) const;

private:
    Slot* find(uint32_t offset, uint32_t width);

    std::string_view block_;
    std::map<uint32_t, Slot> slots_;  // by offset
    std::map<std::string_view, const RegisterInfo*> byName_;
    std::function<void(const std::string&)> guestError_;
};

}  // namespace mulcon::model

// OSC: the OSC0 control register (external reference enable, load capacitors).
#pragma once

#include <functional>

#include "register_block.h"

namespace mulcon::model {

class Oscillator : public RegisterBlock {
public:
    Oscillator() : RegisterBlock("OSC", "OSC") {}

    bool externalReferenceEnabled() const { return field("CR", 7, 1) != 0; }
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

protected:
    void onWrite(Slot&, uint32_t) override
    {
        if (listener_) {
            listener_();
        }
    }

private:
    std::function<void()> listener_;
};

}  // namespace mulcon::model

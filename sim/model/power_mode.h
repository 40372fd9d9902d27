// SMC: the power-mode protection register, writable once after reset.
#pragma once

#include "register_block.h"

namespace mulcon::model {

class PowerMode : public RegisterBlock {
public:
    PowerMode() : RegisterBlock("SMC", "SMC") {}

protected:
    void onWrite(Slot& slot, uint32_t previous) override;
    void onReset() override { written_ = false; }

private:
    bool written_ = false;
};

}  // namespace mulcon::model

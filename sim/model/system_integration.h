// SIM: clock gates, clock selections and dividers. The gates decide which blocks the bus reaches.
#pragma once

#include "register_block.h"

namespace mulcon::model {

class SystemIntegration : public RegisterBlock {
public:
    SystemIntegration() : RegisterBlock("SIM", "SIM") {}

    // The gate bit `bit` of SCGC4, SCGC5 or SCGC6 (`scgc` = 4, 5, 6).
    bool gateOn(uint32_t scgc, uint32_t bit) const;
    bool watchdogEnabled() const { return value("COPC") != 0; }
};

}  // namespace mulcon::model

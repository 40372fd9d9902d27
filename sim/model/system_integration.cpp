#include "system_integration.h"

#include <string_view>

namespace mulcon::model {

bool SystemIntegration::gateOn(uint32_t scgc, uint32_t bit) const
{
    static constexpr std::string_view kGates[] = {"SCGC4", "SCGC5", "SCGC6"};
    return scgc >= 4 && scgc <= 6 && ((value(kGates[scgc - 4]) >> bit) & 1u) != 0;
}

}  // namespace mulcon::model

#include "system_integration.h"

#include <string>

namespace mulcon::model {

bool SystemIntegration::gateOn(uint32_t scgc, uint32_t bit) const
{
    return ((value("SCGC" + std::to_string(scgc)) >> bit) & 1u) != 0;
}

}  // namespace mulcon::model

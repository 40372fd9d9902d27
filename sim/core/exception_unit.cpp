#include "exception_unit.h"

#include "hex_text.h"

namespace mulcon::sim {

std::string ExceptionUnit::frameOutside(uint32_t frame, uint32_t sp)
{
    return "the exception frame at " + hex(frame) + " (SP " + hex(sp) + ") is not in RAM";
}

std::string ExceptionUnit::frameOutside(uint32_t frame)
{
    return "the exception frame at " + hex(frame) + " is not in RAM";
}

std::string ExceptionUnit::vectorOutside(uint32_t number, uint32_t vectorTable)
{
    return "the vector of " + model::exceptionName(number) + " at " + hex(vectorTable + 4 * number) +
           " is not in memory";
}

std::string ExceptionUnit::invalidReturn(uint32_t excReturn) const
{
    return "invalid EXC_RETURN value " + hex(excReturn) + " in " + model::exceptionName(current());
}

std::string ExceptionUnit::ipsrMismatch(uint32_t excReturn, uint32_t to) const
{
    return "EXC_RETURN " + hex(excReturn) + " from " + model::exceptionName(returning_) +
           " does not match the stacked IPSR " + std::to_string(to);
}

} // namespace mulcon::sim

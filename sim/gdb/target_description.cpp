#include "target_description.h"

#include <array>

#include "target.h"

namespace mulcon::gdb {
namespace {

struct RegisterEntry {
    const char* name;
    const char* type;
    bool systemFeature;
};

// In RegisterId order; GDB numbers the registers in document order, so this order is the wire order.
constexpr std::array<RegisterEntry, kRegisterCount> kRegisters{{
    {"r0", "uint32", false},     {"r1", "uint32", false},   {"r2", "uint32", false},   {"r3", "uint32", false},
    {"r4", "uint32", false},     {"r5", "uint32", false},   {"r6", "uint32", false},   {"r7", "uint32", false},
    {"r8", "uint32", false},     {"r9", "uint32", false},   {"r10", "uint32", false},  {"r11", "uint32", false},
    {"r12", "uint32", false},    {"sp", "data_ptr", false}, {"lr", "uint32", false},   {"pc", "code_ptr", false},
    {"xpsr", "uint32", false},   {"msp", "data_ptr", true}, {"psp", "data_ptr", true}, {"primask", "uint32", true},
    {"control", "uint32", true},
}};

void appendFeature(std::string& xml, const char* feature, bool system)
{
    xml += "  <feature name=\"";
    xml += feature;
    xml += "\">\n";
    for (const RegisterEntry& entry : kRegisters) {
        if (entry.systemFeature == system) {
            xml += "    <reg name=\"";
            xml += entry.name;
            xml += "\" bitsize=\"32\" type=\"";
            xml += entry.type;
            xml += "\"/>\n";
        }
    }
    xml += "  </feature>\n";
}

std::string buildXml()
{
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                      "<target version=\"1.0\">\n"
                      "  <architecture>arm</architecture>\n";
    appendFeature(xml, "org.gnu.gdb.arm.m-profile", false);
    appendFeature(xml, "org.gnu.gdb.arm.m-system", true);
    xml += "</target>\n";
    return xml;
}

} // namespace

const std::string& targetDescriptionXml()
{
    static const std::string xml = buildXml();
    return xml;
}

} // namespace mulcon::gdb

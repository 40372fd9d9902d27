#include "target_description.h"

#include <array>
#include <cstdio>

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

std::string_view registerName(RegisterId id)
{
    return kRegisters[static_cast<size_t>(id)].name;
}

std::optional<RegisterId> registerNamed(std::string_view name)
{
    for (size_t number = 0; number < kRegisters.size(); ++number) {
        if (equalIgnoringCase(name, kRegisters[number].name)) {
            return static_cast<RegisterId>(number);
        }
    }
    return std::nullopt;
}

std::string memoryMapXml(std::span<const MemoryRegion> regions)
{
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
                      "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
                      "<memory-map>\n";
    for (const MemoryRegion& region : regions) {
        char line[160];
        if (region.kind == RegionKind::Flash) {
            std::snprintf(line, sizeof line,
                          "  <memory type=\"flash\" start=\"0x%x\" length=\"0x%x\">\n"
                          "    <property name=\"blocksize\">0x%x</property>\n  </memory>\n",
                          region.start, region.length, region.blockSize);
        } else {
            std::snprintf(line, sizeof line, "  <memory type=\"ram\" start=\"0x%x\" length=\"0x%x\"/>\n", region.start,
                          region.length);
        }
        xml += line;
    }
    xml += "</memory-map>\n";
    return xml;
}

} // namespace mulcon::gdb

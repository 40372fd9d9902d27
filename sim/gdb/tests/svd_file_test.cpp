// The generated QT21H6.svd: valid against the published CMSIS-SVD schema, the file the build wrote
// is the generator's, and every peripheral, register and field in it is the device description's
// and the device header's.
#include "svd_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "QT21H6.h"
#include "chip_map.h"
#include "device_description.h"

namespace mulcon::gdb {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, got);
        }
        pclose(pipe);
    }
    return output;
}

// What the document says, flattened: peripheral (name, base, irq or -1), register (peripheral,
// name, offset, size, reset, dim), field (peripheral, register, name, bit, width, access).
struct Described {
    std::set<std::tuple<std::string, uint32_t, int>> peripherals;
    std::set<std::tuple<std::string, std::string, uint32_t, uint32_t, uint32_t, uint32_t>> registers;
    std::set<std::tuple<std::string, std::string, std::string, uint32_t, uint32_t, std::string>> fields;
};

Described parse(const std::string& svd)
{
    Described d;
    std::vector<std::string> open;                                  // the enclosing elements
    std::map<std::string, std::map<std::string, std::string>> text; // by element: its children's text
    std::regex element("^\\s*<(\\w+)>([^<]*)</\\w+>\\s*$");
    std::regex opening("^\\s*<(\\w+)[^/>]*>\\s*$");
    std::regex closing("^\\s*</(\\w+)>\\s*$");
    auto number = [&text](const char* parent, const char* tag) {
        const std::string& value = text[parent][tag];
        return value.empty() ? 0u : static_cast<uint32_t>(std::stoul(value, nullptr, 0));
    };
    std::istringstream lines(svd);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, element) && !open.empty()) {
            text[open.back()][m[1]] = m[2];
        } else if (std::regex_match(line, m, opening)) {
            open.push_back(m[1]);
            text[m[1]].clear();
        } else if (std::regex_match(line, m, closing) && !open.empty()) {
            const std::string closed = open.back();
            open.pop_back();
            auto& peripheral = text["peripheral"];
            auto& reg = text["register"];
            if (closed == "field") {
                std::string access = text["field"]["access"];
                for (const char* effect : {"modifiedWriteValues", "readAction"}) {
                    if (!text["field"][effect].empty()) {
                        access += "+" + text["field"][effect];
                    }
                }
                d.fields.emplace(peripheral["name"], reg["name"], text["field"]["name"], number("field", "bitOffset"),
                                 number("field", "bitWidth"), access);
            } else if (closed == "register") {
                d.registers.emplace(peripheral["name"], reg["name"], number("register", "addressOffset"),
                                    number("register", "size"), number("register", "resetValue"),
                                    reg["dim"].empty() ? 1u : number("register", "dim"));
            } else if (closed == "peripheral") {
                const std::string& irq = text["interrupt"]["value"];
                d.peripherals.emplace(peripheral["name"], number("peripheral", "baseAddress"),
                                      irq.empty() ? -1 : std::stoi(irq));
                text["interrupt"].clear();
            }
        }
    }
    return d;
}

std::string svdAccess(model::FieldAccess access)
{
    switch (access) {
    case model::FieldAccess::RW:
        return "read-write";
    case model::FieldAccess::RO:
        return "read-only";
    case model::FieldAccess::W1C:
        return "read-write+oneToClear";
    case model::FieldAccess::W1S:
        return "read-write+oneToSet";
    case model::FieldAccess::WO:
        return "write-only";
    case model::FieldAccess::COR:
        return "read-only+clear";
    case model::FieldAccess::ONCE:
        return "read-writeOnce";
    }
    return "?";
}

TEST(SvdFile, TheBuildsFileIsTheGeneratorsAndValidates)
{
    const std::string built = readFile(MULCON_SVD_PATH);
    EXPECT_EQ(built, chipSvd()) << MULCON_SVD_PATH << " is not what the generator writes";
    if (!std::filesystem::exists(MULCON_SVD_SCHEMA)) {
        GTEST_SKIP() << "no schema at " << MULCON_SVD_SCHEMA;
    }
    const std::string report = run("xmllint --noout --schema " MULCON_SVD_SCHEMA " " MULCON_SVD_PATH);
    EXPECT_EQ(report, MULCON_SVD_PATH " validates\n");
}

TEST(SvdFile, DescribesTheDeviceHeadersAddressesAndTheFieldTable)
{
    const Described svd = parse(chipSvd());

    // Bases and interrupt numbers as the firmware's device header has them.
    const std::set<std::tuple<std::string, uint32_t, int>> peripherals{{"SIM", SIM_BASE, -1},
                                                                       {"PORTA", PORTA_BASE, PORTA_IRQn},
                                                                       {"PORTB", PORTB_BASE, PORTB_IRQn},
                                                                       {"LPUART0", LPUART0_BASE, LPUART0_IRQn},
                                                                       {"MCG", MCG_BASE, -1},
                                                                       {"OSC", OSC_BASE, -1},
                                                                       {"SMC", SMC_BASE, -1},
                                                                       {"SysTick", SysTick_BASE, -1},
                                                                       {"NVIC", NVIC_BASE, -1},
                                                                       {"SCB", SCB_BASE, -1}};
    EXPECT_EQ(svd.peripherals, peripherals);

    Described expected;
    for (const model::InstanceInfo& instance : model::allInstances()) {
        for (const model::RegisterInfo& reg : model::allRegisters()) {
            if (reg.block != instance.block) {
                continue;
            }
            std::string name = std::string{reg.name} + (reg.count > 1 ? "[%s]" : "");
            expected.registers.emplace(instance.name, name, reg.offset, reg.width, reg.reset, reg.count);
            for (const model::FieldInfo& field : model::allFields()) {
                if (field.handle.reg == model::idOf(reg)) {
                    expected.fields.emplace(instance.name, name, field.name, field.bit(), field.width(),
                                            svdAccess(field.handle.access));
                }
            }
        }
    }
    EXPECT_EQ(svd.registers, expected.registers);
    EXPECT_EQ(svd.fields, expected.fields);
    // The example of the device header: SOPT2's LPUART0SRC at bits 27:26.
    EXPECT_TRUE(svd.fields.contains(
        {"SIM", "SOPT2", "LPUART0SRC", SIM_SOPT2_LPUART0SRC_SHIFT, SIM_SOPT2_LPUART0SRC_WIDTH, "read-write"}));
    std::printf("QT21H6.svd: %zu peripherals, %zu registers, %zu fields\n", svd.peripherals.size(),
                svd.registers.size(), svd.fields.size());
}

TEST(SvdFile, DescribesTheCore)
{
    const std::string svd = chipSvd();
    for (const char* element : {"<name>CM0PLUS</name>", "<fpuPresent>false</fpuPresent>",
                                "<vtorPresent>true</vtorPresent>", "<mpuPresent>false</mpuPresent>"}) {
        EXPECT_NE(svd.find(element), std::string::npos) << element;
    }
    EXPECT_NE(svd.find("<nvicPrioBits>" + std::to_string(__NVIC_PRIO_BITS) + "</nvicPrioBits>"), std::string::npos);
}

} // namespace
} // namespace mulcon::gdb

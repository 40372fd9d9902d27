#include "monitor_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "device_description.h"
#include "target_description.h"

namespace mulcon::gdb {
namespace {

constexpr uint32_t kMaxItems = 1024; // per memory display, to keep the answer bounded
constexpr uint32_t kLineBytes = 32;  // per line of a memory display

using Words = std::span<const std::string_view>;

MonitorResult failed(std::string line)
{
    return MonitorResult{std::move(line) + "\n", false};
}

std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> words;
    constexpr std::string_view kSpace = " \t\r\n";
    while (true) {
        size_t first = text.find_first_not_of(kSpace);
        if (first == std::string_view::npos) {
            return words;
        }
        text.remove_prefix(first);
        size_t end = std::min(text.find_first_of(kSpace), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

// `0x` and hexadecimal digits, or decimal digits; nothing else, and below 2^32.
std::optional<uint32_t> parseNumber(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string hex(uint32_t value, unsigned digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", static_cast<int>(digits), value);
    return text;
}

std::string lowerHex(uint32_t value, unsigned digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", static_cast<int>(digits), value);
    return text;
}

uint32_t littleEndian(std::span<const uint8_t> bytes)
{
    uint32_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

std::string noAccess(Target& target, uint32_t address)
{
    std::string lock = target.memoryLock();
    return lock.empty() ? "cannot access " + hex(address, 8) : lock;
}

// ---- Run control --------------------------------------------------------------------------------

MonitorResult reset(Target& target, Words args)
{
    if (args.size() > 1 || (args.size() == 1 && args[0] != "halt" && args[0] != "init" && args[0] != "run")) {
        return failed("usage: reset [halt|init|run]");
    }
    target.reset();
    if (!args.empty() && args[0] == "run") {
        return MonitorResult{"reset; running until GDB's next request halts the core\n", true,
                             MonitorResult::Run::Free};
    }
    return MonitorResult{"reset; halted at " + hex(target.readRegister(RegisterId::Pc), 8) + "\n", true,
                         MonitorResult::Run::Reset};
}

MonitorResult halt(Target& target, Words args)
{
    if (!args.empty()) {
        return failed("usage: halt");
    }
    return MonitorResult{"halted: pc " + hex(target.readRegister(RegisterId::Pc), 8) + " xpsr " +
                         hex(target.readRegister(RegisterId::Xpsr), 8) + " msp " +
                         hex(target.readRegister(RegisterId::Msp), 8) + "\n"};
}

MonitorResult resume(Target& target, Words args)
{
    std::optional<uint32_t> address;
    if (args.size() > 1 || (args.size() == 1 && !(address = parseNumber(args[0])))) {
        return failed("usage: resume [ADDRESS]");
    }
    if (address) {
        target.writeRegister(RegisterId::Pc, *address);
    }
    return MonitorResult{"running until GDB's next request halts the core\n", true, MonitorResult::Run::Free};
}

// ---- Memory and core registers ------------------------------------------------------------------

MonitorResult displayMemory(Target& target, Words args, uint32_t width, std::string_view name)
{
    std::optional<uint32_t> address = args.empty() ? std::nullopt : parseNumber(args[0]);
    std::optional<uint32_t> count = args.size() == 2 ? parseNumber(args[1]) : std::optional<uint32_t>{1};
    if (args.empty() || args.size() > 2 || !address || !count) {
        return failed("usage: " + std::string{name} + " ADDRESS [COUNT]");
    }
    const uint32_t start = *address;
    const uint32_t items = *count;
    if (start % width != 0) {
        return failed(std::string{name} + ": ADDRESS must be a multiple of " + std::to_string(width));
    }
    if (items == 0 || items > kMaxItems || uint64_t{start} + uint64_t{items} * width > (uint64_t{1} << 32)) {
        return failed(std::string{name} + ": COUNT must be 1 to " + std::to_string(kMaxItems) +
                      " and stay inside the address space");
    }
    std::vector<uint8_t> bytes(items * width);
    const size_t read = target.readMemory(start, bytes) / width * width;
    MonitorResult result;
    for (size_t at = 0; at < read; at += width) {
        if (at % kLineBytes == 0) {
            result.output += lowerHex(start + static_cast<uint32_t>(at), 8) + ":";
        }
        result.output += " " + lowerHex(littleEndian(std::span(bytes).subspan(at, width)), width * 2);
        if ((at + width) % kLineBytes == 0 || at + width == read) {
            result.output += "\n";
        }
    }
    if (read < bytes.size()) {
        result.output += noAccess(target, start + static_cast<uint32_t>(read)) + "\n";
        result.ok = false;
    }
    return result;
}

MonitorResult modifyMemory(Target& target, Words args, uint32_t width, std::string_view name)
{
    std::optional<uint32_t> address = args.size() == 2 ? parseNumber(args[0]) : std::nullopt;
    std::optional<uint32_t> value = args.size() == 2 ? parseNumber(args[1]) : std::nullopt;
    if (!address || !value) {
        return failed("usage: " + std::string{name} + " ADDRESS VALUE");
    }
    if (*address % width != 0) {
        return failed(std::string{name} + ": ADDRESS must be a multiple of " + std::to_string(width));
    }
    if (width < 4 && *value >> (8 * width) != 0) {
        return failed(std::string{name} + ": VALUE does not fit in " + std::to_string(width * 8) + " bits");
    }
    std::array<uint8_t, 4> bytes{};
    for (uint32_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<uint8_t>(*value >> (8 * i));
    }
    if (!target.writeMemory(*address, std::span(bytes).first(width))) {
        return failed(noAccess(target, *address));
    }
    return MonitorResult{};
}

MonitorResult coreRegisters(Target& target, Words args)
{
    if (args.empty()) {
        MonitorResult result;
        for (unsigned number = 0; number < kRegisterCount; ++number) {
            auto id = static_cast<RegisterId>(number);
            result.output += std::string{registerName(id)} + " " + hex(target.readRegister(id), 8) + "\n";
        }
        return result;
    }
    std::optional<RegisterId> id = registerNamed(args[0]);
    std::optional<uint32_t> value = args.size() == 2 ? parseNumber(args[1]) : std::nullopt;
    if (!id || args.size() > 2 || (args.size() == 2 && !value)) {
        return failed("usage: reg [NAME [VALUE]], NAME one of r0..r12 sp lr pc xpsr msp psp primask control");
    }
    if (value) {
        target.writeRegister(*id, *value);
    }
    return MonitorResult{std::string{registerName(*id)} + " " + hex(target.readRegister(*id), 8) + "\n"};
}

// ---- Peripheral registers -----------------------------------------------------------------------

std::string registerLabel(const model::InstanceInfo& instance, const model::RegisterInfo& reg, uint32_t index)
{
    std::string label = std::string{instance.name} + " " + std::string{reg.name};
    if (reg.count > 1) {
        label += "[" + std::to_string(index) + "]";
    }
    return label;
}

uint32_t registerAddress(const model::InstanceInfo& instance, const model::RegisterInfo& reg, uint32_t index)
{
    return instance.region.base + reg.offset + index * reg.stride();
}

std::optional<uint32_t> readRegisterValue(Target& target, uint32_t address, uint32_t width)
{
    std::array<uint8_t, 4> bytes{};
    auto wanted = std::span(bytes).first(width / 8);
    if (target.readMemory(address, wanted) != wanted.size()) {
        return std::nullopt;
    }
    return littleEndian(wanted);
}

// Why a block's registers cannot be read: its clock gate when that is off, else the target's word.
std::string unreadable(Target& target, const model::InstanceInfo& instance, uint32_t address)
{
    const model::InstanceInfo* sim = findInstance("SIM");
    if (instance.gate.width != 0 && sim != nullptr && target.memoryLock().empty()) {
        const model::RegisterInfo& scgc = model::registerInfo(instance.gate.reg);
        auto gates = readRegisterValue(target, registerAddress(*sim, scgc, 0), scgc.width);
        if (gates && instance.gate.extract(*gates) == 0) {
            return std::string{instance.name} + " is clock-gated off (SIM " + std::string{scgc.name} + " bit " +
                   std::to_string(instance.gate.bit) + " is 0): the bus refuses every access";
        }
    }
    return noAccess(target, address);
}

// `LPUART0 BAUD = 0x0F000004 M10=0 OSR=15 BOTHEDGE=0 SBNS=0 SBR=4`: fields from the highest bit down.
std::string decodedRegister(const model::InstanceInfo& instance, const model::RegisterInfo& reg, uint32_t index,
                            uint32_t value)
{
    std::vector<const model::FieldInfo*> fields;
    for (const model::FieldInfo& field : model::allFields()) {
        if (field.handle.reg == model::idOf(reg)) {
            fields.push_back(&field);
        }
    }
    std::ranges::sort(fields, [](const model::FieldInfo* a, const model::FieldInfo* b) { return a->bit() > b->bit(); });
    std::string line = registerLabel(instance, reg, index) + " = " + hex(value, reg.width / 4);
    for (const model::FieldInfo* field : fields) {
        line += " " + std::string{field->name} + "=" + std::to_string(field->handle.extract(value));
    }
    return line + "\n";
}

bool writeOnly(const model::RegisterInfo& reg)
{
    const model::RegisterMasks& masks = model::masksOf(model::idOf(reg));
    return masks.readable == 0 && masks.described != 0;
}

MonitorResult peripheralRegisters(Target& target, Words args)
{
    if (args.empty() || args.size() > 2) {
        return failed("usage: regs PERIPHERAL [REGISTER]; PERIPHERAL one of " + [] {
            std::string names;
            for (const model::InstanceInfo& instance : model::allInstances()) {
                names += (names.empty() ? "" : " ") + std::string{instance.name};
            }
            return names;
        }());
    }
    const model::InstanceInfo* instance = findInstance(args[0]);
    if (instance == nullptr) {
        return failed("regs: no peripheral named '" + std::string{args[0]} + "'; 'regs' alone lists them");
    }
    MonitorResult result;
    bool found = false;
    for (const model::RegisterInfo& reg : model::allRegisters()) {
        if (reg.block != instance->block || (args.size() == 2 && !equalIgnoringCase(reg.name, args[1]))) {
            continue;
        }
        found = true;
        for (uint32_t index = 0; index < reg.count; ++index) {
            if (writeOnly(reg)) {
                result.output += registerLabel(*instance, reg, index) + " (write-only)\n";
                continue;
            }
            uint32_t address = registerAddress(*instance, reg, index);
            auto value = readRegisterValue(target, address, reg.width);
            if (!value) {
                result.output += unreadable(target, *instance, address) + "\n";
                result.ok = false;
                return result;
            }
            result.output += decodedRegister(*instance, reg, index, *value);
        }
    }
    if (!found) {
        return failed("regs: " + std::string{instance->name} + " has no register '" + std::string{args[1]} + "'");
    }
    return result;
}

MonitorResult semihosting(Target& target, Words args)
{
    if (args.size() != 2 || args[0] != "semihosting" || (args[1] != "enable" && args[1] != "disable")) {
        return failed("usage: arm semihosting enable|disable");
    }
    if (!target.setSemihosting(args[1] == "enable")) {
        return failed("semihosting is off in this simulation (mulcon-sim --no-semihosting)");
    }
    return MonitorResult{"semihosting is " + std::string{args[1]} + "d\n"};
}

// ---- The table ----------------------------------------------------------------------------------

struct Command {
    std::string_view name;
    std::string_view help;
    std::function<MonitorResult(Target&, Words)> run;
};

MonitorResult help(Words args);

const std::array<Command, 13>& commands()
{
    static const std::array<Command, 13> table{{
        {"help", "help                        this list", [](Target&, Words args) { return help(args); }},
        {"reset", "reset [halt|init|run]       system reset; halted at the reset vector, or running with 'run'", reset},
        {"halt", "halt                        report the halted core's pc, xpsr and msp", halt},
        {"resume", "resume [ADDRESS]            run on (from ADDRESS) until GDB's next request", resume},
        {"mdw", "mdw ADDRESS [COUNT]         display 32-bit words",
         [](Target& t, Words a) { return displayMemory(t, a, 4, "mdw"); }},
        {"mdh", "mdh ADDRESS [COUNT]         display 16-bit halfwords",
         [](Target& t, Words a) { return displayMemory(t, a, 2, "mdh"); }},
        {"mdb", "mdb ADDRESS [COUNT]         display bytes",
         [](Target& t, Words a) { return displayMemory(t, a, 1, "mdb"); }},
        {"mww", "mww ADDRESS VALUE           write a 32-bit word (a bus write)",
         [](Target& t, Words a) { return modifyMemory(t, a, 4, "mww"); }},
        {"mwh", "mwh ADDRESS VALUE           write a 16-bit halfword",
         [](Target& t, Words a) { return modifyMemory(t, a, 2, "mwh"); }},
        {"mwb", "mwb ADDRESS VALUE           write a byte",
         [](Target& t, Words a) { return modifyMemory(t, a, 1, "mwb"); }},
        {"reg", "reg [NAME [VALUE]]          core registers, or one of them (set to VALUE)", coreRegisters},
        {"regs", "regs PERIPHERAL [REGISTER]  peripheral registers decoded into their fields", peripheralRegisters},
        {"arm", "arm semihosting enable|disable  semihosting (BKPT 0xAB) while GDB is attached", semihosting},
    }};
    return table;
}

MonitorResult help(Words args)
{
    if (!args.empty()) {
        return failed("usage: help");
    }
    MonitorResult result{"monitor commands (numbers decimal or 0x hexadecimal):\n"};
    for (const Command& command : commands()) {
        result.output += "  " + std::string{command.help} + "\n";
    }
    return result;
}

} // namespace

MonitorResult runMonitorCommand(Target& target, std::string_view command)
{
    std::vector<std::string_view> words = split(command);
    if (words.empty()) {
        return failed("no command; 'monitor help' lists them");
    }
    for (const Command& entry : commands()) {
        if (entry.name == words[0]) {
            return entry.run(target, Words(words).subspan(1));
        }
    }
    return failed("unknown monitor command '" + std::string{command} + "'; 'monitor help' lists them");
}

} // namespace mulcon::gdb

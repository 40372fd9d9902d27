#include "trace_printer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace mulcon::sim {
namespace {

const char* formName(model::AccessForm form)
{
    switch (form) {
    case model::AccessForm::Plain:
        return "";
    case model::AccessForm::Bfi:
        return " (BFI)";
    case model::AccessForm::Ubfx:
        return " (UBFX)";
    }
    return "";
}

// A field value as the trace shows it: 0 to 9 read the same in any base, larger ones in hex; a data
// register's value also as the character it carries.
std::string fieldValue(std::string_view field, uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%u" : "0x%X", value);
    std::string shown = text;
    if (field.find(".DATA.") != std::string_view::npos && value < 0x100) {
        if (std::isprint(static_cast<int>(value))) {
            shown += std::string(" '") + static_cast<char>(value) + "'";
        } else if (value == '\n' || value == '\r') {
            shown += value == '\n' ? " '\\n'" : " '\\r'";
        }
    }
    return shown;
}

// The model names fields as "BLOCK.REG.FIELD=decimal, ..."; the trace shows the values in hex.
std::string inHex(const std::string& fields)
{
    std::string out;
    size_t start = 0;
    while (start < fields.size()) {
        size_t end = fields.find(", ", start);
        if (end == std::string::npos) {
            end = fields.size();
        }
        const std::string item = fields.substr(start, end - start);
        const size_t equals = item.rfind('=');
        if (!out.empty()) {
            out += ", ";
        }
        if (equals == std::string::npos) {
            out += item;
        } else {
            const auto value = static_cast<uint32_t>(std::strtoul(item.c_str() + equals + 1, nullptr, 10));
            out += item.substr(0, equals + 1) + fieldValue(item.substr(0, equals), value);
        }
        start = end + 2;
    }
    return out;
}

} // namespace

// The bus names the fields a write changed; a read is named here: the field a UBFX load extracts,
// or every field of a plain read.
std::string TracePrinter::readFields(const model::Access& access)
{
    uint32_t offset = 0;
    model::Peripheral* block = machine_.device().bus().peripheralAt(access.target, &offset);
    if (block == nullptr) {
        return "";
    }
    if (access.form != model::AccessForm::Ubfx) {
        return block->describe(offset, 0xFFFFFFFFu, access.value);
    }
    const auto field = model::decodeBme(access.address);
    if (!field) {
        return "";
    }
    return block->describe(offset, field->mask(), access.value << field->bit);
}

std::ostream& TracePrinter::line(uint32_t pc)
{
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%12llu %08X ", static_cast<unsigned long long>(machine_.cycles()), pc);
    std::string where = "?";
    if (const Symbol* symbol = machine_.image().symbolAt(pc)) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "+0x%X", pc - symbol->address);
        where = symbol->display + offset;
    }
    where.resize(std::max<size_t>(where.size(), 32), ' '); // a column, unless a long name overflows it
    return out_ << stamp << where << ' ';
}

void TracePrinter::busAccess(const model::Access& access, const std::string& fields, uint32_t pc)
{
    char raw[64];
    std::snprintf(raw, sizeof raw, "%s%u 0x%08X = 0x%08X", access.write ? "write" : "read", access.width,
                  access.address, access.value);
    const std::string named = inHex(access.write ? fields : readFields(access));
    line(pc) << (named.empty() ? raw : named) << (access.write ? " <-" : " ->") << formName(access.form) << '\n';
}

void TracePrinter::guestError(const model::GuestError& error)
{
    line(error.pc) << "guest error: " << error.text() << '\n';
}

void TracePrinter::exceptionEntered(uint32_t number, uint32_t returnAddress)
{
    line(returnAddress) << "exception entry " << model::exceptionName(number) << " from "
                        << machine_.image().describe(returnAddress) << '\n';
}

void TracePrinter::exceptionReturned(uint32_t number, uint32_t resumeAddress)
{
    line(resumeAddress) << "exception return from " << model::exceptionName(number) << " to "
                        << machine_.image().describe(resumeAddress) << '\n';
}

void TracePrinter::faultRaised(const FaultRecord& fault)
{
    line(fault.pc) << "fault: " << fault.cause << '\n';
}

std::string timingModel()
{
    return "Cortex-M0+ cycles, zero wait states (the README's table); exception entry " +
           std::to_string(Machine::kExceptionEntryCycles) + ", return " +
           std::to_string(Machine::kExceptionReturnCycles) + ", tail-chaining " +
           std::to_string(Machine::kTailChainCycles) + "; WFI and polls of an idle peripheral skip to the next event";
}

void printStats(std::ostream& out, const MachineStats& stats, double hostSeconds)
{
    char text[512];
    out << "timing model      " << timingModel() << '\n';
    const double rate = hostSeconds > 0.0 ? static_cast<double>(stats.cycles) / hostSeconds : 0.0;
    std::snprintf(text, sizeof text,
                  "instructions      %llu\n"
                  "cycles            %llu\n"
                  "simulated time    %.6f s\n"
                  "host time         %.3f s (%.1f M cycles/s, %.2f x the chip at 48 MHz)\n"
                  "exceptions taken  %llu\n",
                  static_cast<unsigned long long>(stats.instructions), static_cast<unsigned long long>(stats.cycles),
                  stats.seconds, hostSeconds, rate / 1e6, rate / 48e6,
                  static_cast<unsigned long long>(stats.exceptions));
    out << text;
    if (stats.stackLowWater) {
        std::snprintf(text, sizeof text, "stack low-water   0x%08X (%u bytes below the initial SP 0x%08X)\n",
                      *stats.stackLowWater, stats.initialSp - *stats.stackLowWater, stats.initialSp);
    } else {
        std::snprintf(text, sizeof text, "stack low-water   none (nothing written below the initial SP 0x%08X)\n",
                      stats.initialSp);
    }
    out << text;
    std::snprintf(text, sizeof text, "UART bytes        %llu in, %llu out, %llu lost to overrun\n",
                  static_cast<unsigned long long>(stats.uartBytesIn),
                  static_cast<unsigned long long>(stats.uartBytesOut),
                  static_cast<unsigned long long>(stats.uartOverruns));
    out << text;
}

} // namespace mulcon::sim

#include "trace_printer.h"

#include <cstdio>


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
    std::snprintf(stamp, sizeof stamp, "%12llu %08X  ", static_cast<unsigned long long>(machine_.cycles()), pc);
    return out_ << stamp;
}

void TracePrinter::busAccess(const model::Access& access, const std::string& fields, uint32_t pc)
{
    char raw[64];
    std::snprintf(raw, sizeof raw, "%s%u 0x%08X = 0x%08X", access.write ? "write" : "read", access.width,
                  access.address, access.value);
    const std::string named = access.write ? fields : readFields(access);
    line(pc) << (named.empty() ? raw : named) << (access.write ? " <-" : " ->") << formName(access.form) << '\n';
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

void printStats(std::ostream& out, const MachineStats& stats, double hostSeconds)
{
    char text[512];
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

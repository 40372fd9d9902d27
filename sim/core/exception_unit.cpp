#include "exception_unit.h"

#include <array>
#include <cstdio>

#include "elf_image.h"

namespace mulcon::sim {
namespace {

constexpr uint32_t kFrameBytes = 0x20;
constexpr uint32_t kFrameRealigned = 1u << 9; // stacked xPSR bit: 4 bytes of padding above the frame
constexpr uint32_t kThumb = 1u << 24;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr std::array<int, 8> kFrameRegisters = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                                                UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};

bool inRam(uint32_t address, uint32_t size)
{
    return address >= ElfImage::kRamBase && address <= ElfImage::kRamEnd && size <= ElfImage::kRamEnd - address;
}

bool inFlash(uint32_t address, uint32_t size)
{
    return address < ElfImage::kFlashEnd && size <= ElfImage::kFlashEnd - address;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

uint32_t ExceptionUnit::current() const
{
    return cpu_.reg(UC_ARM_REG_IPSR) & 0x3Fu;
}

bool ExceptionUnit::readWord(uint32_t address, uint32_t& value) const
{
    if (address % 4 != 0 || (!inRam(address, 4) && !inFlash(address, 4))) {
        return false;
    }
    return uc_mem_read(cpu_.engine(), address, &value, 4) == UC_ERR_OK;
}

bool ExceptionUnit::frameFits(uint32_t sp) const
{
    return sp % 4 == 0 && inRam(sp, kFrameBytes);
}

std::optional<std::string> ExceptionUnit::enter(uint32_t number, uint32_t returnAddress, uint32_t vectorTable)
{
    uint32_t vector = 0;
    if (!readWord(vectorTable + 4 * number, vector)) {
        return "the vector of " + model::exceptionName(number) + " at " + hex(vectorTable + 4 * number) +
               " is not in memory";
    }
    if ((vector & 1u) == 0) {
        return "the vector of " + model::exceptionName(number) + " (" + hex(vector) + ") lacks the Thumb bit";
    }
    const bool thread = current() == 0;
    const uint32_t control = cpu_.reg(UC_ARM_REG_CONTROL);
    const bool process = thread && (control & kControlSpsel) != 0;
    const uint32_t sp = cpu_.reg(process ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    // The frame is 8-byte aligned; the stacked xPSR remembers the padding.
    const uint32_t frame = (sp - kFrameBytes) & ~7u;
    if (!frameFits(frame)) {
        return "the exception frame at " + hex(frame) + " (SP " + hex(sp) + ") is not in RAM";
    }
    std::array<uint32_t, 8> words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = cpu_.reg(kFrameRegisters[i]);
    }
    words[6] = returnAddress & ~1u;
    words[7] = (words[7] & ~kFrameRealigned) | ((sp & 4u) != 0 ? kFrameRealigned : 0u);
    uc_mem_write(cpu_.engine(), frame, words.data(), sizeof words);

    // CONTROL first: the engine takes SPSEL only in thread mode, and switching it banks the SPs.
    if (process) {
        cpu_.setReg(UC_ARM_REG_CONTROL, control & ~kControlSpsel);
        cpu_.setReg(UC_ARM_REG_PSP, frame);
    } else {
        cpu_.setReg(UC_ARM_REG_MSP, frame);
    }
    cpu_.setXpsr((words[7] & 0xF0000000u) | kThumb | number);
    cpu_.setReg(UC_ARM_REG_LR, !thread ? kReturnToHandler : process ? kReturnToThreadPsp : kReturnToThreadMsp);
    cpu_.setReg(UC_ARM_REG_PC, vector);
    state_.activate(number);
    return std::nullopt;
}

std::optional<std::string> ExceptionUnit::leave(uint32_t excReturn)
{
    const uint32_t from = current();
    if (excReturn != kReturnToHandler && excReturn != kReturnToThreadMsp && excReturn != kReturnToThreadPsp) {
        return "invalid EXC_RETURN value " + hex(excReturn) + " in " + model::exceptionName(from);
    }
    const bool toThread = excReturn != kReturnToHandler;
    const bool process = excReturn == kReturnToThreadPsp;
    const uint32_t sp = cpu_.reg(process ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    std::array<uint32_t, 8> words{};
    if (!frameFits(sp) || uc_mem_read(cpu_.engine(), sp, words.data(), sizeof words) != UC_ERR_OK) {
        return "the exception frame at " + hex(sp) + " is not in RAM";
    }
    const uint32_t xpsr = words[7];
    const uint32_t to = xpsr & 0x3Fu;
    if (toThread != (to == 0)) {
        return "EXC_RETURN " + hex(excReturn) + " from " + model::exceptionName(from) +
               " does not match the stacked IPSR " + std::to_string(to);
    }
    state_.deactivate(from, to);
    const uint32_t popped = sp + kFrameBytes + ((xpsr & kFrameRealigned) != 0 ? 4u : 0u);
    // The mode first, so that CONTROL is taken (thread mode) and the SP written is the right bank.
    cpu_.setXpsr((xpsr & 0xF000003Fu) | kThumb);
    if (toThread) {
        cpu_.setReg(UC_ARM_REG_CONTROL,
                    (cpu_.reg(UC_ARM_REG_CONTROL) & ~kControlSpsel) | (process ? kControlSpsel : 0u));
    }
    cpu_.setReg(process ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, popped);
    for (size_t i = 0; i < 6; ++i) {
        cpu_.setReg(kFrameRegisters[i], words[i]);
    }
    cpu_.setReg(UC_ARM_REG_PC, words[6] | 1u);
    return std::nullopt;
}

} // namespace mulcon::sim

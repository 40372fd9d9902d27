#include "debug_access.h"

#include <algorithm>

namespace mulcon::sim {

uint8_t* DebugAccess::bytesAt(uint32_t address, size_t size) const
{
    if (address < flash_.size() && size <= flash_.size() - address) {
        return flash_.data() + address;
    }
    const uint32_t offset = address - ramBase_;
    if (offset < ram_.size() && size <= ram_.size() - offset) {
        return ram_.data() + offset;
    }
    return nullptr;
}

bool DebugAccess::addBreakpoint(uint32_t address)
{
    address &= ~1u;
    if (bytesAt(address, 2) == nullptr) {
        return false;
    }
    core_.setBreakpoint(address, true);
    return true;
}

void DebugAccess::removeBreakpoint(uint32_t address)
{
    core_.setBreakpoint(address & ~1u, false);
}

bool DebugAccess::addWatchpoint(uint32_t address, uint32_t length, bool read, bool write)
{
    if (length == 0 || (!read && !write)) {
        return false;
    }
    core_.setWatchpoint(address, length, read, write);
    return true;
}

void DebugAccess::removeWatchpoint(uint32_t address, uint32_t length)
{
    core_.clearWatchpoint(address, length);
}

void DebugAccess::writeRegister(CoreRegister reg, uint32_t value)
{
    core_.setReg(reg, reg == CoreRegister::Xpsr ? value | CpuCore::kThumbBit : value);
}

size_t DebugAccess::readMemory(uint32_t address, std::span<uint8_t> out) const
{
    if (const uint8_t* all = bytesAt(address, out.size())) {
        std::copy_n(all, out.size(), out.begin()); // within one memory: the common case
        return out.size();
    }
    size_t done = 0;
    for (; done < out.size(); ++done) {
        const uint8_t* byte = bytesAt(address + static_cast<uint32_t>(done), 1);
        if (byte == nullptr) {
            break;
        }
        out[done] = *byte;
    }
    return done;
}

bool DebugAccess::writeMemory(uint32_t address, std::span<const uint8_t> data)
{
    uint8_t* target = bytesAt(address, data.size());
    if (target == nullptr) {
        return false;
    }
    std::copy(data.begin(), data.end(), target);
    core_.codeChanged(address, static_cast<uint32_t>(data.size()));
    return true;
}

} // namespace mulcon::sim

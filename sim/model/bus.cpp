#include "bus.h"

#include <cstdio>

namespace mulcon::model {
namespace {

uint32_t widthMask(uint32_t width)
{
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

} // namespace

const char* faultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::None:
        return "none";
    case FaultKind::Unmapped:
        return "unmapped address";
    case FaultKind::ClockGated:
        return "access to a peripheral whose clock gate is off";
    case FaultKind::BadBmeAccess:
        return "bit-manipulation access the engine cannot perform";
    case FaultKind::Unaligned:
        return "unaligned access";
    case FaultKind::GuestError:
        return "guest error (strict)";
    }
    return "?";
}

std::string toString(const Access& access)
{
    static const char* const forms[] = {"plain", "BFI", "UBFX"};
    char text[96];
    std::snprintf(text, sizeof text, "%s %s%u 0x%08X (reg 0x%08X) = 0x%08X", forms[static_cast<int>(access.form)],
                  access.write ? "write" : "read", access.width, access.address, access.target, access.value);
    return text;
}

void Bus::map(uint32_t base, uint32_t size, Peripheral& peripheral, const SystemIntegration* gates, Field gate)
{
    regions_.push_back(Region{base, size, &peripheral, gates, gate});
}

Peripheral* Bus::peripheralAt(uint32_t address, uint32_t* offset) const
{
    for (const Region& region : regions_) {
        if (address - region.base < region.size) {
            if (offset != nullptr) {
                *offset = address - region.base;
            }
            return region.peripheral;
        }
    }
    return nullptr;
}

Bus::Decoded Bus::decode(uint32_t address, uint32_t width) const
{
    Decoded d;
    if (address % (width / 8) != 0) {
        d.fault = FaultKind::Unaligned;
        return d;
    }
    // A poll hits one block again and again: the block of the last access is tried first.
    const Region* region =
        lastRegion_ < regions_.size() && address - regions_[lastRegion_].base < regions_[lastRegion_].size
            ? &regions_[lastRegion_]
            : nullptr;
    for (size_t i = 0; region == nullptr && i < regions_.size(); ++i) {
        if (address - regions_[i].base < regions_[i].size) {
            region = &regions_[i];
            lastRegion_ = i;
        }
    }
    if (region == nullptr) {
        d.fault = FaultKind::Unmapped;
        return d;
    }
    d.region = region;
    d.offset = address - region->base;
    if (region->gatedOff()) {
        d.fault = FaultKind::ClockGated;
    }
    return d;
}

void Bus::tell(const Access& access, const Region* region, uint32_t offset, uint32_t changed, uint32_t value)
{
    if (recording_) {
        recorded_.push_back(access);
    }
    if (observer_) {
        observer_(access, region != nullptr ? region->peripheral->describe(offset, changed, value) : std::string());
    }
}

Bus::Result Bus::access(uint32_t address, uint32_t width, uint32_t value, bool write, uint32_t pc)
{
    accessAddress_ = address;
    accessPc_ = pc;
    guestErrorInAccess_ = false;
    const bool decorated = address >= kBmeFirst && address <= kBmeLast;
    Result result = write ? (decorated ? bmeWrite(address, width, value) : plainWrite(address, width, value))
                          : (decorated ? bmeRead(address, width) : plainRead(address, width));
    if (strict_ && guestErrorInAccess_ && !result.fault) {
        result.fault = BusFault{FaultKind::GuestError, address, write};
    }
    return result;
}

Bus::Result Bus::read(uint32_t address, uint32_t width, uint32_t pc)
{
    return access(address, width, 0, false, pc);
}

Bus::Result Bus::write(uint32_t address, uint32_t width, uint32_t value, uint32_t pc)
{
    return access(address, width, value, true, pc);
}

void Bus::reportGuestError(GuestError error)
{
    if (debugAccess_) {
        return; // the debugger's own accesses are not the firmware's errors
    }
    guestErrorInAccess_ = true;
    error.address = accessAddress_;
    error.pc = accessPc_;
    lastGuestError_ = error;
    if (guestErrorSink_) {
        guestErrorSink_(std::move(error));
    }
}

Bus::Result Bus::plainRead(uint32_t address, uint32_t width)
{
    const Decoded d = decode(address, width);
    if (d.fault != FaultKind::None) {
        return {0, BusFault{d.fault, address, false}};
    }
    const uint32_t value = d.region->peripheral->read(d.offset, width);
    note(Access{address, address, width, AccessForm::Plain, false, value}, d.region, d.offset, 0, value);
    return {value, std::nullopt};
}

Bus::Result Bus::plainWrite(uint32_t address, uint32_t width, uint32_t value)
{
    const Decoded d = decode(address, width);
    if (d.fault != FaultKind::None) {
        return {0, BusFault{d.fault, address, true}};
    }
    value &= widthMask(width);
    d.region->peripheral->write(d.offset, width, value);
    note(Access{address, address, width, AccessForm::Plain, true, value}, d.region, d.offset, widthMask(width), value);
    return {};
}

Bus::Result Bus::bmeRead(uint32_t address, uint32_t width)
{
    const auto op = decodeBme(address);
    if (!op || op->bit + op->width > width) {
        return {0, BusFault{FaultKind::BadBmeAccess, address, false}};
    }
    const Decoded d = decode(op->target, width);
    if (d.fault != FaultKind::None) {
        return {0, BusFault{d.fault, address, false}};
    }
    const uint32_t field = (d.region->peripheral->read(d.offset, width) >> op->bit) & widthMask(op->width);
    note(Access{address, op->target, width, AccessForm::Ubfx, false, field}, d.region, d.offset, 0, field);
    return {field, std::nullopt};
}

Bus::Result Bus::bmeWrite(uint32_t address, uint32_t width, uint32_t value)
{
    const auto op = decodeBme(address);
    if (!op || op->bit + op->width > width) {
        return {0, BusFault{FaultKind::BadBmeAccess, address, true}};
    }
    const Decoded d = decode(op->target, width);
    if (d.fault != FaultKind::None) {
        return {0, BusFault{d.fault, address, true}};
    }
    Peripheral& peripheral = *d.region->peripheral;
    value &= widthMask(width);
    const uint32_t mask = op->mask();
    if ((value & ~mask) != 0) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "BFI of bits %u..%u carries data 0x%X outside them", op->bit,
                      op->bit + op->width - 1, value & ~mask);
        reportGuestError(GuestError{GuestErrorKind::BfiTooWide, peripheral.instance(),
                                    peripheral.registerName(d.offset), d.offset, value, 0, 0, detail});
    }
    // One indivisible read-modify-write of the register: only the field's bits take the data. The
    // debugger's merge reads without side effects.
    const uint32_t current = debugAccess_ ? peripheral.peek(d.offset, width) : peripheral.read(d.offset, width);
    const uint32_t merged = (current & ~mask) | (value & mask);
    peripheral.write(d.offset, width, merged);
    note(Access{address, op->target, width, AccessForm::Bfi, true, value}, d.region, d.offset, mask, merged);
    return {};
}

Bus::Result Bus::debugRead(uint32_t address, uint32_t width) const
{
    const bool decorated = address >= kBmeFirst && address <= kBmeLast;
    const auto op = decorated ? decodeBme(address) : std::nullopt;
    if (decorated && (!op || op->bit + op->width > width)) {
        return {0, BusFault{FaultKind::BadBmeAccess, address, false}};
    }
    const Decoded d = decode(op ? op->target : address, width);
    if (d.fault != FaultKind::None) {
        return {0, BusFault{d.fault, address, false}};
    }
    const uint32_t value = d.region->peripheral->peek(d.offset, width);
    return {op ? (value >> op->bit) & widthMask(op->width) : value, std::nullopt};
}

Bus::Result Bus::debugWrite(uint32_t address, uint32_t width, uint32_t value)
{
    const bool wasRecording = recording_;
    auto observer = std::move(observer_);
    recording_ = false;
    debugAccess_ = true;
    const bool decorated = address >= kBmeFirst && address <= kBmeLast;
    const Result result = decorated ? bmeWrite(address, width, value) : plainWrite(address, width, value);
    debugAccess_ = false;
    recording_ = wasRecording;
    observer_ = std::move(observer);
    return result;
}

void Bus::startRecording()
{
    recorded_.clear();
    recording_ = true;
}

std::vector<Access> Bus::takeRecording()
{
    recording_ = false;
    return std::move(recorded_);
}

} // namespace mulcon::model

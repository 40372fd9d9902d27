/*
 * Turns an address and width into a register of a mapped peripheral and carries out the read or
 * write there. An access missing from the route cache goes through reroute() to route(), which
 * resolves and stores it; when that fails, faultOf() repeats the checks to name the reason. Cached
 * routes leave out the clock gate, so their users test it on each use. Firmware and debugger share
 * the routes and writeVia(), with debugAccess_ telling the two apart. routeEpoch_ moves whenever a
 * direct path handed out earlier may no longer hold.
 */
#include "bus.h"

#include <algorithm>
#include <cstdio>

namespace mulcon::model {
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
    // Indexed by AccessForm, so the order must match the enumerators.
    static const char* const forms[] = {"plain", "BFI", "UBFX"};
    char text[96];
    std::snprintf(text, sizeof text, "%s %s%u 0x%08X (reg 0x%08X) = 0x%08X", forms[static_cast<int>(access.form)],
                  access.write ? "write" : "read", access.width, access.address, access.target, access.value);
    return text;
}

void Bus::map(uint32_t base, uint32_t size, Peripheral& peripheral, const SystemIntegration* gates, Field gate)
{
    // Growing the vector may move every Region, which invalidates pointers held in routes_.
    regions_.push_back(Region{base, size, &peripheral, gates, gate});
    // All regions are marked afresh, not just the new one: a block mapped earlier becomes a gate
    // holder once a later region names it in `gates`.
    for (Region& region : regions_) {
        region.holdsGates = std::any_of(regions_.begin(), regions_.end(), [&](const Region& gated) {
            return gated.gates != nullptr && static_cast<const Peripheral*>(gated.gates) == region.peripheral;
        });
    }
    routes_.fill(Route{}); // they point into the regions
    ++routeEpoch_;
}

Peripheral* Bus::peripheralAt(uint32_t address, uint32_t* offset) const
{
    for (const Region& region : regions_) {
        // One unsigned comparison checks both ends: with base 0x1000 and size 0x100, address
        // 0x0FFF wraps to 0xFFFFFFFF and fails. On overlap the region mapped first wins.
        if (address - region.base < region.size) {
            if (offset != nullptr) {
                *offset = address - region.base;
            }
            return region.peripheral;
        }
    }
    return nullptr;
}

// A poll hits one block again and again: the block of the last access is tried first.
const Bus::Region* Bus::regionAt(uint32_t address) const
{
    // The index check covers an empty map. Regions should not overlap, because this shortcut would
    // then answer by access history instead of mapping order.
    if (lastRegion_ < regions_.size() && address - regions_[lastRegion_].base < regions_[lastRegion_].size) {
        return &regions_[lastRegion_];
    }
    for (size_t i = 0; i < regions_.size(); ++i) {
        if (address - regions_[i].base < regions_[i].size) {
            lastRegion_ = i;
            return &regions_[i];
        }
    }
    return nullptr;
}

Bus::Decoded Bus::decode(uint32_t address, uint32_t width) const
{
    Decoded d;
    // Width is in bits and must be at least 8, or the divisor is zero. Alignment is tested before
    // mapping, so a misaligned address outside every region reports Unaligned.
    if (address % (width / 8) != 0) {
        d.fault = FaultKind::Unaligned;
        return d;
    }
    const Region* region = regionAt(address);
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

// Resolves through a direct-mapped cache, where a new address or width replaces the slot's
// occupant. Failures are not cached and leave the slot alone. The returned pointer is good only
// until the slot is refilled or map() clears it, so code that calls into a peripheral copies the
// route first.
const Bus::Route* Bus::route(uint32_t address, uint32_t width) const
{
    Route& slot = routes_[slotOf(address)];
    if (slot.region != nullptr && slot.address == address && slot.width == width) {
        return &slot;
    }
    const bool decorated = address >= kBmeFirst && address <= kBmeLast;
    const auto op = decorated ? decodeBme(address) : std::nullopt;
    // The field must lie within the access: bit 6 with width 3 needs 9 bits, so it fails for 8-bit
    // access but fits 16.
    if (decorated && (!op || op->bit + op->width > width)) {
        return nullptr;
    }
    const uint32_t target = op ? op->target : address;
    const Region* region = regionAt(target);
    if (region == nullptr || target % (width / 8) != 0) {
        return nullptr;
    }
    // directWrite stays null for a decorated address, which needs the merge in writeVia(), and for
    // a gate holder, whose writes must move routeEpoch_ there.
    slot = Route{address,
                 width,
                 region,
                 target - region->base,
                 op ? op->bit : 0u,
                 op ? op->width : 0u,
                 op ? widthMask(op->width) : 0u,
                 region->peripheral->directRead(target - region->base, width),
                 op || region->holdsGates ? nullptr : region->peripheral->directWrite(target - region->base, width)};
    return &slot;
}

std::optional<Bus::DirectPath> Bus::directPath(uint32_t address, uint32_t width) const
{
    // A direct read returns only a value: it can neither tell a recorder or observer nor turn a
    // guest error into a fault.
    if (recording_ || observer_ || strict_) {
        return std::nullopt;
    }
    const Route* r = route(address, width);
    if (r == nullptr || r->direct == nullptr || r->region->gatedOff()) {
        return std::nullopt;
    }
    return DirectPath{r->direct,
                      r->region->peripheral,
                      r->offset,
                      r->bit,
                      r->fieldWidth == 0 ? 0xFFFFFFFFu : r->fieldMask,
                      r->region->peripheral->directReadRepeats(r->offset)};
}

// Mirrors the checks of route() and adds the gate, so it also serves callers whose route exists
// but is gated off. A decorated address is judged by its target register.
FaultKind Bus::faultOf(uint32_t address, uint32_t width) const
{
    if (address >= kBmeFirst && address <= kBmeLast) {
        const auto op = decodeBme(address);
        if (!op || op->bit + op->width > width) {
            return FaultKind::BadBmeAccess;
        }
        address = op->target;
    }
    return decode(address, width).fault;
}

void Bus::tell(const Access& access, const Region* region, uint32_t offset, uint32_t changed, uint32_t value)
{
    if (recording_) {
        recorded_.push_back(access);
    }
    // The field text is built only for an observer; recording alone skips that work.
    if (observer_) {
        observer_(access, region != nullptr ? region->peripheral->describe(offset, changed, value) : std::string());
    }
}

FaultKind Bus::reroute(uint32_t address, uint32_t width, bool write, uint32_t& value)
{
    const Route* r = route(address, width);
    return r != nullptr ? accessVia(*r, width, write, value) : faultOf(address, width);
}

Bus::Result Bus::read(uint32_t address, uint32_t width, uint32_t pc)
{
    uint32_t value = 0;
    const FaultKind kind = access(address, width, false, value, pc);
    if (kind != FaultKind::None) {
        // The fault carries the address as issued, decoration included. A strict guest error also
        // lands here, so the value read is dropped although the read took place.
        return {0, BusFault{kind, address, false}};
    }
    return {value, std::nullopt};
}

Bus::Result Bus::write(uint32_t address, uint32_t width, uint32_t value, uint32_t pc)
{
    const FaultKind kind = access(address, width, true, value, pc);
    if (kind != FaultKind::None) {
        return {0, BusFault{kind, address, true}};
    }
    return {};
}

void Bus::reportGuestError(GuestError error)
{
    if (debugAccess_) {
        return; // the debugger's own accesses are not the firmware's errors
    }
    // access() clears this flag at the start, and in strict mode it turns the finished access into
    // FaultKind::GuestError.
    guestErrorInAccess_ = true;
    error.address = accessAddress_;
    error.pc = accessPc_;
    lastGuestError_ = error;
    if (guestErrorSink_) {
        guestErrorSink_(std::move(error));
    }
}

// A plain write, or a BFI store into the field.
void Bus::writeVia(const Route& route, uint32_t width, uint32_t value)
{
    if (route.region->holdsGates) {
        ++routeEpoch_; // a gate may close what a direct path reaches
    }
    Peripheral& peripheral = *route.region->peripheral;
    // Bits above the access width are dropped first, so they never count as stray BFI data below.
    value &= widthMask(width);
    if (route.fieldWidth == 0) {
        peripheral.write(route.offset, width, value);
        note(route, width, true, value, widthMask(width), value);
        return;
    }
    // For bit 4 and width 2 the mask is 0x30: a register holding 0xC1 and data 0x20 merge to 0xE1.
    const uint32_t mask = route.fieldMask << route.bit;
    if ((value & ~mask) != 0) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "BFI of bits %u..%u carries data 0x%X outside them", route.bit,
                      route.bit + route.fieldWidth - 1, value & ~mask);
        // Reporting does not stop the store; the stray bits are masked out of the merge.
        reportGuestError(GuestError{GuestErrorKind::BfiTooWide, peripheral.instance(),
                                    peripheral.registerName(route.offset), route.offset, value, 0, 0, detail});
    }
    // One indivisible read-modify-write of the register: only the field's bits take the data. The
    // debugger's merge reads without side effects.
    const uint32_t current = debugAccess_ ? peripheral.peek(route.offset, width) : peripheral.read(route.offset, width);
    const uint32_t merged = (current & ~mask) | (value & mask);
    peripheral.write(route.offset, width, merged);
    note(route, width, true, value, mask, merged);
}

Bus::Result Bus::debugRead(uint32_t address, uint32_t width) const
{
    const Route* r = route(address, width);
    if (r == nullptr || r->region->gatedOff()) {
        return {0, BusFault{faultOf(address, width), address, false}};
    }
    const uint32_t value = r->region->peripheral->peek(r->offset, width);
    // The field is moved down to bit 0, as for a UBFX: 0xB4 with bit 4 and width 2 gives 3.
    return {r->fieldWidth == 0 ? value : (value >> r->bit) & r->fieldMask, std::nullopt};
}

Bus::Result Bus::debugWrite(uint32_t address, uint32_t width, uint32_t value)
{
    const Route* r = route(address, width);
    if (r == nullptr || r->region->gatedOff()) {
        return {0, BusFault{faultOf(address, width), address, true}};
    }
    const bool wasRecording = recording_;
    auto observer = std::move(observer_);
    recording_ = false;
    // Makes writeVia() merge through peek() and reportGuestError() return early. It must be reset
    // before the next firmware access, whose guest errors would otherwise be lost.
    debugAccess_ = true;
    const Route here = *r;
    writeVia(here, width, value);
    debugAccess_ = false;
    recording_ = wasRecording;
    observer_ = std::move(observer);
    return {};
}

void Bus::startRecording()
{
    recorded_.clear();
    recording_ = true;
    // Direct paths bypass the recorder, so those already handed out must lapse here.
    ++routeEpoch_;
}

std::vector<Access> Bus::takeRecording()
{
    recording_ = false;
    ++routeEpoch_;
    // Moving hands the list to the caller without copying and leaves the bus with none.
    return std::move(recorded_);
}

} // namespace mulcon::model

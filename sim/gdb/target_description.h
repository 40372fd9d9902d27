// The register set GDB is told about: the M-profile core registers and the M-profile system
// registers an ARMv6-M core has (no BASEPRI or FAULTMASK), in target-description XML; and the
// memory map GDB is told about.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chip_map.h"
#include "target.h"

namespace mulcon::gdb {

// The document served as `target.xml` through qXfer:features:read.
const std::string& targetDescriptionXml();

// The register's name in that document (r0 .. r12, sp, lr, pc, xpsr, msp, psp, primask, control).
std::string_view registerName(RegisterId id);
// The register of that name, ignoring case.
std::optional<RegisterId> registerNamed(std::string_view name);

// The memory-map document served through qXfer:memory-map:read: flash as GDB's `flash` with its
// sector size (so GDB programs it only through `load` and breaks there with hardware breakpoints),
// RAM and the peripheral regions as `ram`.
std::string memoryMapXml(std::span<const MemoryRegion> regions);

} // namespace mulcon::gdb

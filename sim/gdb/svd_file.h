// The chip's System View Description (CMSIS-SVD 1.3) for a debugger's peripheral view, written from
// the device description (registers, fields, access kinds, reset values), the chip map (instances,
// bases, interrupts) and the device header's core configuration. It is generated, never edited.
#pragma once

#include <string>

namespace mulcon::gdb {

std::string chipSvd();

} // namespace mulcon::gdb

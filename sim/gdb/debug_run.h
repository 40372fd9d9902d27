// A simulation under the GDB server, for the command line's --gdb: the core is held at reset until a
// debugger attaches, then runs as GDB directs; between debuggers the firmware runs freely.
#pragma once

#include <cstdint>
#include <ostream>

#include "machine.h"

namespace mulcon::gdb {

struct DebugRunEnd {
    bool killed;     // a debugger sent `k`
    sim::Stop stop;  // otherwise: how the firmware stopped while no debugger was attached
};

// Listens on 127.0.0.1:`port` (0: a free port), announcing the port and each attach and detach on
// `notices`. Throws std::system_error when the port cannot be had.
DebugRunEnd runUnderDebugger(sim::Machine& machine, uint16_t port, std::ostream& notices);

}  // namespace mulcon::gdb

// A simulation under the GDB server, for the command line's --gdb: the core is held at reset until a
// debugger attaches, then runs as GDB directs; between debuggers the firmware runs freely.
#pragma once

#include <cstdint>
#include <ostream>

#include "machine.h"
#include "machine_target.h"
#include "serial_port.h"

namespace mulcon::gdb {

// Listens on 127.0.0.1:`port` (0: a free port) for `machine`, whose serial port is `console`, announcing the port and
// each attach and detach on `notices`. The simulation ends when a debugger kills it (an Interrupted stop), when the
// firmware stops while no debugger is attached, when the wait for one ends by `limits` (a TimeLimit or an Interrupted
// stop), or when the cancel descriptor of `limits` becomes readable while one is attached. Throws std::system_error
// when the port cannot be had. `security` says whether a secured chip keeps the debugger out of its memory.
sim::Stop runUnderDebugger(sim::Machine& machine, sim::SerialPort& console, uint16_t port, std::ostream& notices,
                           const sim::WaitLimits& limits = {},
                           MachineTarget::Security security = MachineTarget::Security::AsConfigured);

} // namespace mulcon::gdb

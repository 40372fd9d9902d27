#include "debug_run.h"

#include "gdb_server.h"
#include "machine_target.h"

namespace mulcon::gdb {

sim::Stop runUnderDebugger(sim::Machine& machine, sim::SerialPort& console, uint16_t port, std::ostream& notices,
                           const sim::WaitLimits& limits, MachineTarget::Security security)
{
    GdbServer server(port);
    notices << "mulcon-sim: GDB server on 127.0.0.1:" << server.port() << ", waiting for a debugger" << std::endl;
    MachineTarget target(machine, console, security);
    GdbServer::Outcome outcome = server.serve(
        target, [&notices](const std::string& line) { notices << "mulcon-sim: " << line << std::endl; }, limits);
    uint32_t pc = machine.readRegister(sim::CoreRegister::Pc);
    switch (outcome.end) {
    case GdbServer::End::Killed:
        return sim::Stop{sim::StopKind::Interrupted, "killed by the debugger", pc};
    case GdbServer::End::WaitInterrupted:
        return sim::Stop{sim::StopKind::Interrupted, "interrupted while waiting for a debugger", pc};
    case GdbServer::End::WaitTimedOut:
        return sim::Stop{sim::StopKind::TimeLimit, "time limit: host time out while waiting for a debugger", pc};
    case GdbServer::End::Interrupted:
        return sim::Stop{sim::StopKind::Interrupted, "interrupted while a debugger was attached", pc};
    case GdbServer::End::FirmwareStopped:
        break;
    }
    return target.lastStop();
}

} // namespace mulcon::gdb

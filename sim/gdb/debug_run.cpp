#include "debug_run.h"

#include "gdb_server.h"
#include "machine_target.h"

namespace mulcon::gdb {

DebugRunEnd runUnderDebugger(sim::Machine& machine, uint16_t port, std::ostream& notices)
{
    GdbServer server(port);
    notices << "mulcon-sim: GDB server on 127.0.0.1:" << server.port() << ", waiting for a debugger" << std::endl;
    MachineTarget target(machine);
    GdbServer::Outcome outcome =
        server.serve(target, [&notices](const std::string& line) { notices << "mulcon-sim: " << line << std::endl; });
    return DebugRunEnd{outcome.end == GdbServer::End::Killed, target.lastStop()};
}

}  // namespace mulcon::gdb

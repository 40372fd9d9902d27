// The GDB server of the simulator: listens on the loopback interface only and, like a debug probe,
// keeps the core halted until a debugger attaches. Between debuggers the firmware runs freely, and a
// new connection halts it again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "target.h"

namespace mulcon::gdb {

class GdbServer {
  public:
    enum class End : uint8_t {
        Killed,          // a debugger sent `k`
        FirmwareStopped, // running without a debugger, the firmware stopped (or a signal stopped it)
        WaitInterrupted, // a signal came while the server waited for a debugger
    };
    struct Outcome {
        End end;
        StopReason reason; // for FirmwareStopped
    };

    // Binds 127.0.0.1:`port` (0: any free port). Throws std::system_error when it cannot.
    explicit GdbServer(uint16_t port);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    uint16_t port() const { return port_; }

    // Serves debuggers one after the other until the simulation should end. `notice` gets one line
    // for each attach and detach.
    Outcome serve(Target& target, const std::function<void(const std::string&)>& notice);

  private:
    // The next client; -1 when a signal interrupted the wait.
    int accept();

    int listener_;
    uint16_t port_;
};

} // namespace mulcon::gdb

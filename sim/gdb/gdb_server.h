// The GDB server of the simulator: listens on the loopback interface only and, like a debug probe,
// keeps the core halted until a debugger attaches. Between debuggers the firmware runs freely, and a
// new connection halts it again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "gdb_connection.h"
#include "target.h"
#include "wait_limits.h"

namespace mulcon::gdb {

class GdbServer {
  public:
    enum class End : uint8_t {
        Killed,          // a debugger sent `k`
        FirmwareStopped, // running without a debugger, the firmware stopped (or a signal stopped it)
        WaitInterrupted, // a signal came while the server waited for a debugger
        WaitTimedOut,    // the host time limit passed while the server waited for a debugger
        Interrupted,     // the cancel descriptor became readable while a debugger was attached
    };
    struct Outcome {
        End end;
        StopReason reason; // for FirmwareStopped
    };

    // Binds 127.0.0.1:`port` (0: any free port). Throws std::system_error, naming the port, when it
    // cannot.
    explicit GdbServer(uint16_t port);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    uint16_t port() const { return port_; }

    // Serves debuggers one after the other until the simulation should end. `notice` gets one line
    // for each attach and detach. The waits for a debugger end by `limits`; its cancel descriptor also
    // closes the connection of an attached one, halted or running.
    Outcome serve(Target& target, const std::function<void(const std::string&)>& notice,
                  const sim::WaitLimits& limits = {});

  private:
    // The next client, or why the wait for it ended.
    std::variant<int, End> accept(const sim::WaitLimits& limits);
    // One debugger's session on `client`, cut off when `cancel` becomes readable.
    static SessionEnd session(int client, Target& target, int cancel);

    int listener_;
    uint16_t port_;
};

} // namespace mulcon::gdb

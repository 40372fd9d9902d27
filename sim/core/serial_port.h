// The far end of LPUART0 on the host: a terminal, a pipe, a pty, a TCP client or a script in
// memory. The simulator reads what the far end sends and writes what the firmware transmits.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "wait_limits.h"

namespace mulcon::sim {

enum class ReadStatus : uint8_t {
    Byte,        // `byte` holds the next byte sent
    Nothing,     // nothing arrived within the time allowed
    End,         // the far end will send nothing more
    Interrupted, // interrupt() was called
};

struct ReadResult {
    ReadStatus status;
    uint8_t byte = 0;
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Waits up to `timeoutMs` (negative: without limit) for the next byte.
    virtual ReadResult read(int timeoutMs) = 0;
    virtual void write(uint8_t byte) = 0;
    virtual void flush() {}
    // Makes a waiting or the next read return Interrupted. Safe from a signal handler and from
    // another thread.
    virtual void interrupt() = 0;
    // A person types here at host times; otherwise the input is a script, all known in order, and a
    // read waits for its next byte.
    virtual bool interactive() const = 0;
};

// "stdio" (default), "pty" or "tcp:PORT" (127.0.0.1 only). The pty's path and the listening address
// are announced on `notices`; a pty waits there for its terminal program and a TCP port for its
// client, within `limits`, which also bound a write to a far end that has stopped reading. Throws
// WaitEnded when the wait ends first, std::runtime_error when the port cannot be had.
std::unique_ptr<SerialPort> openSerialPort(const std::string& spec, std::ostream& notices,
                                           const WaitLimits& limits = {});

} // namespace mulcon::sim

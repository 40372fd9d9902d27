// One debugger on one connected socket: acknowledges and checks packets, hands them to the command
// dispatcher, carries out runs and steps, and during a run watches the socket for the interrupt byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "command_dispatcher.h"
#include "packet.h"
#include "target.h"

namespace mulcon::gdb {

enum class SessionEnd : uint8_t {
    Detached,     // `D`: the firmware runs on
    Killed,       // `k`: the simulation ends
    Disconnected, // the client went away without a word: treated as a detach
};

class GdbConnection {
  public:
    // Takes ownership of `fd`.
    GdbConnection(int fd, Target& target);
    ~GdbConnection();
    GdbConnection(const GdbConnection&) = delete;
    GdbConnection& operator=(const GdbConnection&) = delete;

    // Serves the client until it detaches, kills or goes away. Breakpoints and watchpoints it left
    // are removed on every way out.
    SessionEnd serve();

  private:
    // Handles one received event; a session end when it ends the session.
    std::optional<SessionEnd> onEvent(const PacketEvent& event);
    std::optional<SessionEnd> carryOut(Action action);
    StopReason runUntilStop();
    // Runs until the client sends anything (left unread for the session to handle), with no stop reply.
    StopReason runFree();
    // The note first, as console output, then the stop reply.
    void reportStop(const StopReason& reason);
    // Called on the watcher thread during a run.
    bool watchWhileRunning(std::stop_source& interrupt);
    // Blocks for at least one byte; 0 once the client has gone.
    size_t receive(std::span<char> buffer);
    void sendRaw(std::string_view bytes);
    void sendPacket(std::string_view payload);

    int fd_;
    Target& target_;
    CommandDispatcher dispatcher_;
    PacketReader reader_;
    std::string received_;   // the last chunk from the socket
    size_t consumed_ = 0;    // how much of it the reader has had
    std::string lastPacket_; // framed, for a retransmission on `-`
    bool closed_ = false;
};

} // namespace mulcon::gdb

// The commands of the remote serial protocol, one packet payload in, the answering payloads out.
// It touches the target only for requests it has fully validated, so a refused request leaves the
// firmware as it was. It never blocks: running the core is an action the connection carries out.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "target.h"

namespace mulcon::gdb {

enum class Action : uint8_t {
    None,
    Continue,
    Step,
    Detach,
    Kill,
    RunFree, // run on without a stop reply until the debugger's next request (monitor resume)
};

struct Reply {
    std::vector<std::string> packets; // payloads to send, in order; none for `k` and the run actions
    Action action = Action::None;
};

// The errors this server answers with (`Enn`).
enum class Error : uint8_t {
    Malformed = 0x01,   // syntax, hex digits, lengths
    BadRegister = 0x02, // no register with that number
    NoMemory = 0x03,    // the range leaves the memory map or the memory refused the access
    Refused = 0x04,     // the target refused a breakpoint or watchpoint
    TooLong = 0x05,     // the packet exceeded the advertised PacketSize
};
std::string errorReply(Error error);

// An `O` packet: text for the debugger's console, cut to what fits in one packet.
std::string consoleOutputPacket(std::string_view text);
// As many `O` packets as the whole text needs.
std::vector<std::string> consoleOutputPackets(std::string_view text);

class CommandDispatcher {
  public:
    explicit CommandDispatcher(Target& target) : target_(target) {}

    Reply handle(std::string_view payload);

    // The stop reply for `reason`, which `?` repeats until the next stop.
    std::string reportStop(const StopReason& reason);
    // A stop the debugger is not waiting for (the end of a free run): `?` reports it.
    void noteStop(const StopReason& reason) { lastStop_ = reason; }

    // Takes out every breakpoint and watchpoint the client inserted and did not remove, so a client
    // that went away leaves none behind.
    void removeAllBreakpoints();

  private:
    struct Point {
        char type; // '0'..'4' as in Z packets
        uint32_t address;
        uint32_t length;
        auto operator<=>(const Point&) const = default;
    };

    Reply query(std::string_view payload);
    Reply supported(std::string_view features);
    Reply readFeatures(std::string_view request);
    Reply readMemoryMap(std::string_view request);
    Reply flash(std::string_view payload);
    Reply monitor(std::string_view hexCommand);
    Reply verbose(std::string_view payload);
    Reply resumeAction(std::string_view payload);
    Reply continueOrStep(std::string_view argument, Action action, bool withSignal);
    Reply readAllRegisters();
    Reply writeAllRegisters(std::string_view hex);
    Reply readOneRegister(std::string_view argument);
    Reply writeOneRegister(std::string_view argument);
    Reply readMemory(std::string_view argument);
    Reply writeMemory(std::string_view argument, bool binary);
    Reply breakpoint(std::string_view argument, bool insert);
    bool applyPoint(const Point& point, bool insert);

    Target& target_;
    StopReason lastStop_;
    bool clientReportsSwBreak_ = false;
    bool clientReportsHwBreak_ = false;
    std::set<Point> points_;
};

} // namespace mulcon::gdb

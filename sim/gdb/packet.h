// Framing of the remote serial protocol: `$payload#cs` with a two-digit modulo-256 checksum, the
// one-byte acknowledgements `+` and `-`, the interrupt byte 0x03 between packets, and the `}` escape
// of binary data (the escaped byte follows, exclusive-ored with 0x20).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mulcon::gdb {

// The largest payload this side accepts (advertised as PacketSize) and sends.
inline constexpr size_t kMaxPayload = 4096;
// Sent by the debugger between packets to stop a running target.
inline constexpr uint8_t kInterruptByte = 0x03;

enum class PacketEventKind : uint8_t {
    Packet,      // a complete packet with a good checksum; payload as sent, escapes kept
    BadChecksum, // framing complete, checksum wrong or not hex: to be answered with `-`
    Overlong,    // good checksum but longer than kMaxPayload; the payload was dropped
    Ack,
    Nack,
    Interrupt, // 0x03 outside a packet
};

struct PacketEvent {
    PacketEventKind kind;
    std::string payload;
};

// Incremental receiver: takes the byte stream in any chunking and reports each complete event.
// Bytes between packets other than acknowledgements and the interrupt are line noise and dropped;
// a `$` inside a packet abandons the broken packet and starts a new one. Memory stays bounded by
// kMaxPayload whatever the input.
class PacketReader {
  public:
    std::optional<PacketEvent> feed(uint8_t byte);

  private:
    enum class State : uint8_t { Idle, Payload, Checksum1, Checksum2 };

    State state_ = State::Idle;
    std::string payload_;
    bool overlong_ = false;
    uint8_t sum_ = 0;
    int received_ = 0;
};

uint8_t checksum(std::string_view payload);

// `$payload#cs`. The payload must already be escaped where it carries binary data.
std::string framePacket(std::string_view payload);

// Escapes the bytes that framing or run-length encoding would misread: `$`, `#`, `}` and `*`.
std::string escapeBinary(std::span<const uint8_t> bytes);
// Size of one byte once escaped.
size_t escapedSize(uint8_t byte);
// Undoes escapeBinary; nothing for a dangling `}` at the end.
std::optional<std::vector<uint8_t>> unescapeBinary(std::string_view text);

} // namespace mulcon::gdb

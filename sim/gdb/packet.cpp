#include "packet.h"

#include "hex.h"

namespace mulcon::gdb {
namespace {

constexpr uint8_t kEscape = '}';
constexpr uint8_t kEscapeXor = 0x20;

bool needsEscape(uint8_t byte)
{
    return byte == '$' || byte == '#' || byte == kEscape || byte == '*';
}

} // namespace

std::optional<PacketEvent> PacketReader::feed(uint8_t byte)
{
    if (byte == '$') {
        state_ = State::Payload;
        payload_.clear();
        overlong_ = false;
        sum_ = 0;
        return std::nullopt;
    }
    switch (state_) {
    case State::Idle:
        if (byte == '+') {
            return PacketEvent{PacketEventKind::Ack, {}};
        }
        if (byte == '-') {
            return PacketEvent{PacketEventKind::Nack, {}};
        }
        if (byte == kInterruptByte) {
            return PacketEvent{PacketEventKind::Interrupt, {}};
        }
        return std::nullopt;
    case State::Payload:
        if (byte == '#') {
            state_ = State::Checksum1;
            return std::nullopt;
        }
        sum_ = static_cast<uint8_t>(sum_ + byte);
        if (payload_.size() < kMaxPayload) {
            payload_.push_back(static_cast<char>(byte));
        } else {
            overlong_ = true;
        }
        return std::nullopt;
    case State::Checksum1:
        received_ = hexDigitValue(static_cast<char>(byte));
        state_ = State::Checksum2;
        return std::nullopt;
    case State::Checksum2: {
        int low = hexDigitValue(static_cast<char>(byte));
        state_ = State::Idle;
        bool good = received_ >= 0 && low >= 0 && (received_ << 4 | low) == sum_;
        PacketEventKind kind = !good       ? PacketEventKind::BadChecksum
                               : overlong_ ? PacketEventKind::Overlong
                                           : PacketEventKind::Packet;
        std::string payload = kind == PacketEventKind::Packet ? std::move(payload_) : std::string{};
        payload_.clear();
        return PacketEvent{kind, std::move(payload)};
    }
    }
    return std::nullopt;
}

uint8_t checksum(std::string_view payload)
{
    uint8_t sum = 0;
    for (char c : payload) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    }
    return sum;
}

std::string framePacket(std::string_view payload)
{
    uint8_t sum = checksum(payload);
    std::string out;
    out.reserve(payload.size() + 4);
    out.push_back('$');
    out.append(payload);
    out.push_back('#');
    out.append(encodeHexBytes(std::span(&sum, 1)));
    return out;
}

size_t escapedSize(uint8_t byte)
{
    return needsEscape(byte) ? 2 : 1;
}

std::string escapeBinary(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t byte : bytes) {
        if (needsEscape(byte)) {
            out.push_back(static_cast<char>(kEscape));
            out.push_back(static_cast<char>(byte ^ kEscapeXor));
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> unescapeBinary(std::string_view text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        if (byte == kEscape) {
            if (++i == text.size()) {
                return std::nullopt;
            }
            byte = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ kEscapeXor);
        }
        bytes.push_back(byte);
    }
    return bytes;
}

} // namespace mulcon::gdb

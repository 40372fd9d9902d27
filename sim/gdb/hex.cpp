#include "hex.h"

namespace mulcon::gdb {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr size_t kMaxNumberDigits = 16;

void appendByte(std::string& out, uint8_t byte)
{
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xFu]);
}

} // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<uint32_t> parseHexNumber(std::string_view text)
{
    if (text.empty() || text.size() > kMaxNumberDigits) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit = hexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint64_t>(digit);
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

std::optional<std::vector<uint8_t>> decodeHexBytes(std::string_view text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string encodeHexBytes(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        appendByte(out, byte);
    }
    return out;
}

std::string encodeHexNumber(uint32_t value)
{
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xFu]);
        value >>= 4;
    } while (value != 0);
    return out;
}

std::string encodeHexText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        appendByte(out, static_cast<uint8_t>(c));
    }
    return out;
}

std::string encodeRegister(uint32_t value)
{
    std::string out;
    for (int byte = 0; byte < 4; ++byte) {
        appendByte(out, static_cast<uint8_t>(value >> (8 * byte)));
    }
    return out;
}

std::optional<uint32_t> decodeRegister(std::string_view text)
{
    if (text.size() != 8) {
        return std::nullopt;
    }
    auto bytes = decodeHexBytes(text);
    if (!bytes) {
        return std::nullopt;
    }
    return static_cast<uint32_t>((*bytes)[0]) | static_cast<uint32_t>((*bytes)[1]) << 8 |
           static_cast<uint32_t>((*bytes)[2]) << 16 | static_cast<uint32_t>((*bytes)[3]) << 24;
}

} // namespace mulcon::gdb

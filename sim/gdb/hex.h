// Hexadecimal text as the remote serial protocol uses it: numbers in packet headers, byte strings
// and little-endian register values. Every parser rejects what it cannot take whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mulcon::gdb {

// The value of one hex digit of either case, or -1.
int hexDigitValue(char c);

// A 32-bit number: one or more hex digits (leading zeros allowed, at most 16 digits), value below 2^32.
std::optional<uint32_t> parseHexNumber(std::string_view text);

// An even number of hex digits to bytes.
std::optional<std::vector<uint8_t>> decodeHexBytes(std::string_view text);
std::string encodeHexBytes(std::span<const uint8_t> bytes);
// Without leading zeros.
std::string encodeHexNumber(uint32_t value);
std::string encodeHexText(std::string_view text);

// A 32-bit register as eight hex digits of its little-endian bytes.
std::string encodeRegister(uint32_t value);
std::optional<uint32_t> decodeRegister(std::string_view text);

} // namespace mulcon::gdb

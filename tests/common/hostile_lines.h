// Console lines of random characters from what the scanner treats specially (digits, signs,
// exponents, words, backspace and delete), each ended by CR: the stack's worst inputs for the
// stress runs of the benchmark and the stack bound's test. Seeded, so every run sends the same.
#pragma once

#include <random>
#include <string>

inline std::string hostileLines(int count)
{
    std::mt19937 rng(20261220);
    const std::string alphabet = "0123456789+-.eE abcinfnan\x08\x7f";
    std::string input;
    for (int i = 0; i < count; ++i) {
        const int n = std::uniform_int_distribution<int>(1, 20)(rng);
        for (int k = 0; k < n; ++k) {
            input += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        }
        input += '\r';
    }
    return input;
}

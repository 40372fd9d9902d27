/*
 * The name of a check put together from pieces, for checks that come from table rows: the row's
 * inputs and, when it fails, what differed. Bytes outside printable ASCII are written as \xHH, so a
 * check stays one report line. Bounded and static-friendly (no constructor, no heap): what does not
 * fit is cut off.
 */
#ifndef TARGET_REPORT_TEXT_H
#define TARGET_REPORT_TEXT_H

#include <stddef.h>
#include <stdint.h>

class report_text {
  public:
    const char* c_str() const { return text_; }

    report_text& clear()
    {
        len_ = 0;
        text_[0] = '\0';
        return *this;
    }

    report_text& add(const char* text)
    {
        while (*text != '\0') {
            put(*text++);
        }
        return *this;
    }

    /* The n bytes in double quotes. */
    report_text& add_quoted(const char* bytes, size_t n)
    {
        put('"');
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x20u || c >= 0x7Fu || c == '"' || c == '\\') {
                put('\\');
                put('x');
                put_hex_digit(c >> 4);
                put_hex_digit(c);
            } else {
                put(static_cast<char>(c));
            }
        }
        put('"');
        return *this;
    }

    report_text& add_decimal(int32_t value)
    {
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (value < 0) {
            put('-');
            magnitude = 0u - magnitude;
        }
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0u);
        while (n > 0) {
            put(digits[--n]);
        }
        return *this;
    }

    /* "7B 00 A5" */
    report_text& add_bytes(const unsigned char* bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (i != 0) {
                put(' ');
            }
            put_hex_digit(bytes[i] >> 4);
            put_hex_digit(bytes[i]);
        }
        return *this;
    }

    /* "0x" and 16 hexadecimal digits */
    report_text& add_hex64(uint64_t value)
    {
        add("0x");
        for (int shift = 60; shift >= 0; shift -= 4) {
            put_hex_digit(static_cast<uint32_t>(value >> shift));
        }
        return *this;
    }

  private:
    static constexpr size_t kCapacity = 320;

    void put(char c)
    {
        if (len_ < kCapacity - 1) {
            text_[len_++] = c;
            text_[len_] = '\0';
        }
    }

    void put_hex_digit(uint32_t nibble) { put("0123456789ABCDEF"[nibble & 0xFu]); }

    char text_[kCapacity];
    size_t len_;
};

#endif /* TARGET_REPORT_TEXT_H */

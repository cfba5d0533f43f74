// JSON strings from names of any bytes.
#ifndef VYFI_TOOL_UTF8_H
#define VYFI_TOOL_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vy_utf8.h"

namespace vyfi {

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0 when the byte there
// begins none: a stray continuation byte, a lead C0, C1 or F5 to FF, a sequence cut short,
// an overlong form (E0 80..9F, F0 80..8F), a surrogate (ED A0..BF), or beyond U+10FFFF (F4 90..).
inline size_t Utf8SequenceLength(const unsigned char *p, size_t n) { return vyutf8::SequenceLength(p, n); }

// A JSON string literal: quotes, backslashes and control characters escaped, each byte that
// begins no well-formed UTF-8 sequence replaced by U+FFFD, so the text is valid UTF-8.
inline std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            }
            }
            ++i;
        } else if (size_t len = Utf8SequenceLength(p + i, n - i)) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

// Whether s is well-formed UTF-8 throughout.
inline bool ValidUtf8(const std::string &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0, n = s.size(); i < n;) {
        size_t len = Utf8SequenceLength(p + i, n - i);
        if (!len) return false;
        i += len;
    }
    return true;
}

// Standard Base64 (RFC 4648, with padding) of bytes.
inline std::string Base64(const std::string &s)
{
    static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t i = 0, n = s.size();
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += a[(v >> 6) & 63];
        out += a[v & 63];
    }
    if (n - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += a[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A name for text output, as file(1) writes it: each byte that is no printable character
// (a control byte, DEL, a byte of no well-formed UTF-8 sequence) as a backslash and three
// octal digits, so that a line feed in a name cannot start a record of its own.
inline std::string PrintableName(const std::string &s)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0, n = s.size(); i < n;) {
        unsigned char c = p[i];
        size_t len = c >= 0x80 ? Utf8SequenceLength(p + i, n - i) : 1;
        // C1 controls (U+0080 to U+009F) are as unprintable as their ASCII cousins.
        bool c1 = len == 2 && c == 0xC2 && p[i + 1] < 0xA0;
        if (c >= 0x20 && c != 0x7F && len && !c1) {
            out.append(s, i, len);
            i += len;
            continue;
        }
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%03o", c);
        out += esc;
        ++i;
    }
    return out;
}

}  // namespace vyfi

#endif

// JSON strings from names of any bytes.
#ifndef VYFI_TOOL_UTF8_H
#define VYFI_TOOL_UTF8_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace vyfi {

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0 when the byte there
// begins none: a stray continuation byte, a lead C0, C1 or F5 to FF, a sequence cut short,
// an overlong form (E0 80..9F, F0 80..8F), a surrogate (ED A0..BF), or beyond U+10FFFF (F4 90..).
inline size_t utf8SequenceLength(const unsigned char *p, size_t n)
{
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    else return 0;
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return len;
}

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
        } else if (size_t len = utf8SequenceLength(p + i, n - i)) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

}  // namespace vyfi

#endif

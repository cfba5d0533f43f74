// JSON strings from names of any bytes.
#ifndef VYFI_TOOL_UTF8_H
#define VYFI_TOOL_UTF8_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "vy_utf8.h"

namespace vyfi {

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0 when the byte there
// begins none: a stray continuation byte, a lead C0, C1 or F5 to FF, a sequence cut short,
// an overlong form (E0 80..9F, F0 80..8F), a surrogate (ED A0..BF), or beyond U+10FFFF (F4 90..).
inline size_t utf8SequenceLength(const unsigned char *p, size_t n) { return vyutf8::SequenceLength(p, n); }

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

// UTF-8, once for the whole tree: which bytes lead a sequence, how long it is and what its
// second byte may be (so that overlong forms, surrogates and code points past U+10FFFF are
// refused), decoding and encoding.  The content class of unclaimed files, the compound-file
// reader's names and the tool's JSON strings all read UTF-8 through this.  Internal: not
// installed, and no part of the libraries' interface.
#ifndef VY_UTF8_H
#define VY_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vyutf8 {

// What a byte begins: a sequence of `length` bytes (1 for ASCII; 0 when it begins none: a
// continuation byte, C0, C1, F5 to FF) whose second byte lies in [lo, hi]; every later
// byte in [80, BF].
struct Lead {
    uint8_t length;
    unsigned char lo, hi;
};

constexpr Lead LeadOf(unsigned char c)
{
    if (c < 0x80) return {1, 0, 0};
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};  // no overlong three-byte form
    if (c == 0xED) return {3, 0x80, 0x9F};  // no surrogate
    if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};  // no overlong four-byte form
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};  // nothing past U+10FFFF
    return {0, 0, 0};
}

// Length of the well-formed sequence at p (at most n bytes), or 0 when the byte there
// begins none or the sequence is cut short.
inline size_t SequenceLength(const unsigned char *p, size_t n)
{
    if (n == 0) return 0;
    const Lead l = LeadOf(p[0]);
    if (l.length <= 1) return l.length;
    if (n < l.length || p[1] < l.lo || p[1] > l.hi) return 0;
    for (size_t k = 2; k < l.length; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return l.length;
}

// Decodes the well-formed sequence at p into *cp and returns its length, or 0.
inline size_t Decode(const unsigned char *p, size_t n, uint32_t *cp)
{
    const size_t len = SequenceLength(p, n);
    if (len == 0) return 0;
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t c = p[0] & kLeadBits[len];
    for (size_t k = 1; k < len; ++k) c = c << 6 | (p[k] & 0x3F);
    *cp = c;
    return len;
}

// Appends the code point (at most U+10FFFF) in UTF-8.
inline void Append(std::string &s, uint32_t c)
{
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | c >> 18);
        s += char(0x80 | (c >> 12 & 0x3F));
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

}  // namespace vyutf8

#endif

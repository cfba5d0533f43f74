// A row of the test table written back in the notation the table is listed in: instructions
// left to right, blank-separated, then " -> " and the result (a file ID, or a recogniser's
// name with its number in parentheses).  A row that is its result alone has a dash (U+2014) before it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "fi_opcodes.h"

namespace {

inline uint16_t Be16(const unsigned char *p) { return FIBigEndian16(p); }
inline int32_t Be32(const unsigned char *p) { return int32_t(FIBigEndian32(p)); }

// Printable characters that the notation keeps inside quotes; the others are written in hex
// because they are quote marks or mean something in the notations the table is read with.
bool Quotable(unsigned char c)
{
    if (c < 0x20 || c > 0x7E) return false;
    switch (c) {
    case '"': case '\\': case '`': case '|': case '<': case '>': case '*': case '_': case '@': case '^':
        return false;
    default:
        return true;
    }
}

// Appends to a fixed buffer, counting what did not fit.
struct Out {
    char *buf;
    size_t size;
    size_t len = 0;

    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        char tmp[64];
        int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
        va_end(ap);
        for (int i = 0; i < n && i < int(sizeof tmp) - 1; ++i) {
            if (size && len < size - 1) buf[len] = tmp[i];
            ++len;
        }
        if (size) buf[std::min(len, size - 1)] = '\0';
    }
    // Blank between instructions.
    void sep() { if (len) put(" "); }
};

}  // namespace

extern "C" {

size_t FIRowText(const FIRowFacts *row, char *out, size_t size)
{
    Out o{out, size};
    if (size) out[0] = '\0';
    const unsigned char *q = row->start;
    bool quoted = false;  // inside a run of quoted literal characters
    auto closeQuote = [&] { if (quoted) { o.put("\""); quoted = false; } };
    for (;;) {
        if (q[0] != FITEST_ESC) {
            if (Quotable(q[0])) {
                if (!quoted) { o.sep(); o.put("\""); quoted = true; }
                o.put("%c", q[0]);
            } else {
                closeQuote();
                o.sep();
                o.put("%02X", q[0]);
            }
            ++q;
            continue;
        }
        closeQuote();
        const unsigned char op = q[1];
        const unsigned char *a = q + 2;
        if (op == FITEST_END || op == FITEST_TABLEEND) break;  // a row without a result
        if (op == FITEST_ID || op == FITEST_CALL) {
            if (o.len == 0) o.put("\u2014");
            if (op == FITEST_ID) {
                o.put(" -> %u", unsigned(Be16(a)));
            } else {
                const char *name = FIRecogniserName(Be16(a));
                o.put(" -> %s (%u)", name ? name : "FITEST_CALL", unsigned(Be16(a)));
            }
            break;
        }
        o.sep();
        const unsigned char *next = a + FIOperandSize(q + 1);
        switch (op) {
        case FITEST_ESC: o.put("FF"); q = next; continue;
        case FITEST_REWIND: o.put("^0"); q = next; continue;
        case FITEST_SEEK: o.put("^%d", int(Be32(a))); q = next; continue;
        case FITEST_SEEKEND: o.put("^END%+d", int(Be32(a))); q = next; continue;
        case FITEST_NOT: o.put("\u2260%02X", a[0]); q = next; continue;
        case FITEST_SKIP: o.put("+%u", unsigned(a[0])); q = next; continue;
        case FITEST_EITHER: o.put("(%02X/%02X)", a[0], a[1]); q = next; continue;
        case FITEST_RANGE:
            o.put("[%02X-%02X]", a[1], a[2]);
            if (a[0] != 1) o.put("\u00D7%u", unsigned(a[0]));
            q = next;
            continue;
        case FITEST_WORDOUT:
            o.put("W\u2209[%04X-%04X]", unsigned(Be16(a + 1)), unsigned(Be16(a + 3)));
            if (a[0] != 1) o.put("\u00D7%u", unsigned(a[0]));
            q = next;
            continue;
        case FITEST_EXT:
            o.put("EXT=\"");
            for (unsigned i = 0; i < a[0]; ++i) o.put("%c", a[1 + i]);
            o.put("\"");
            q = next;
            continue;
        case FITEST_CLASSID:
            // Registry form: the first three groups are stored little-endian.
            o.put("CLSID={%02X%02X%02X%02X-%02X%02X-%02X%02X-", a[3], a[2], a[1], a[0], a[5], a[4], a[7], a[6]);
            o.put("%02X%02X-%02X%02X%02X%02X%02X%02X}", a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
            q = next;
            continue;
        default:
            o.put("FF%02X", op);  // an operation byte without a meaning; the table holds none
            q = next;
            continue;
        }
    }
    return o.len;
}

}  // extern "C"

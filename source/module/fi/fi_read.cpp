// Reading helpers: bytes skipped, 16- and 32-bit numbers in either byte order, text lines.
//
// Each reads at the stream's position and leaves it after the last byte consumed.  The word
// and double-word readers report end of data as -1; ReadLE32 and fGetMacLong never fail and
// merge the -1 of end of data into their number instead.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fi_int.h"

namespace {

int Read4(VwCharStream *s, int b[4])
{
    for (int i = 0; i < 4; ++i)
        if ((b[i] = vxgetc(s)) == -1) return -1;
    return 0;
}

// The number of the n bytes at p before the first CR or LF, or n: eight bytes to a test.
uint32_t BeforeLineEnd(const unsigned char *p, uint32_t n)
{
    uint32_t k = 0;
    for (uint64_t w; k + 8 <= n; k += 8) {
        std::memcpy(&w, p + k, 8);
        const uint64_t lf = w ^ 0x0A0A0A0A0A0A0A0Aull, cr = w ^ 0x0D0D0D0D0D0D0D0Dull;
        if ((((lf - 0x0101010101010101ull) & ~lf) | ((cr - 0x0101010101010101ull) & ~cr)) & 0x8080808080808080ull)
            break;
    }
    while (k < n && p[k] != 10 && p[k] != 13) ++k;
    return k;
}

}  // namespace

extern "C" {

int SkipBytes(int16_t count, VwCharStream *s)
{
    for (uint16_t n = (uint16_t)count; n > 0; --n)
        if (vxgetc(s) == -1) return -1;
    return 0;
}

int readhbfword(VwCharStream *s)
{
    int hi = vxgetc(s);
    int lo = vxgetc(s);  // read even after end of data: the caller sees both consumed
    if (hi == -1 || lo == -1) return -1;
    return hi * 256 + lo;
}

int readlbfword(VwCharStream *s)
{
    int lo = vxgetc(s);
    int hi = vxgetc(s);
    if (lo == -1 || hi == -1) return -1;
    return hi * 256 + lo;
}

int readhbfdword(VwCharStream *s, uint32_t *out)
{
    int b[4];
    if (Read4(s, b) != 0) return -1;
    *out = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
    return 0;
}

int readlbfdword(VwCharStream *s, uint32_t *out)
{
    int b[4];
    if (Read4(s, b) != 0) return -1;
    *out = (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | (uint32_t)b[0];
    return 0;
}

uint32_t ReadLE32(VwCharStream *s)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v += (uint32_t)(int32_t)vxgetc(s) << (8 * i);
    return v;
}

uint32_t fGetMacLong(VwCharStream *s)
{
    uint32_t value = (uint32_t)vxgetc(s);
    for (int i = 0; i < 3; ++i)
        value = (value << 8) | (uint32_t)vxgetc(s);
    return value;
}

uint16_t ReadTextLine(char *buf, uint16_t size, VwCharStream *s)
{
    uint16_t n = 0;
    uint16_t result = 1;
    if (size == 0) {  // no room for a character: storing one would overrun the caller's buffer
        buf[0] = '\0';
        return 1;
    }
    for (;;) {
        // The bytes of the line that the stream holds are taken as they lie, as many as
        // vxgetc would deliver before the line end, the size or the end of the buffer.
        if (const uint32_t held = std::min<uint32_t>(VwCharBuffered(s), size - n)) {
            const uint32_t k = BeforeLineEnd(s->ptr, held);
            std::memcpy(buf + n, s->ptr, k);
            VwCharConsume(s, k);
            n = (uint16_t)(n + k);
            if (n >= size) break;
        }
        int c = vxgetc(s);
        if (c == -1) { result = 0; break; }
        if (c == 10 || c == 13) {
            // LF CR and CR LF are one line end; any other follower is put back.
            int next = vxgetc(s);
            if (next != (c == 10 ? 13 : 10)) vxungetc(s, next);
            break;
        }
        buf[n++] = (char)c;
        if (n >= size) break;
    }
    buf[n] = '\0';
    return result;
}

}  // extern "C"

// Archives that no signature at a fixed place settles.
//
// ZIP behind an executable stub (all numbers little-endian): the local file header signature
// 50 4B 03 04 where the stubs of common self-extractors end (12784 and 15512), where the word
// at offset 100 of the stub points, or where the end of the archive leads: an end of central
// directory record without a comment ends with the 32-bit offset of the central directory and
// the 16-bit comment length, and a central directory header holds its entry's local header
// offset at byte 42.
//
// LZH behind a stub: a header anywhere in the first 4096 bytes, known by its method id
// "-l??-" at bytes 2 to 6 and its header level 0, 1 or 2 at byte 20.
//
// TAR: the first 512-byte header block.  Mode, user id, group id, size and modification time
// (at 100, 108, 116, 124 and 136) are octal text; the checksum at 148 is the unsigned byte
// sum of the block with its own 8 bytes counted as spaces.  A block whose byte sum misses is
// still taken when its big-endian 16-bit words add up to 0, unless its name and its checksum
// both read as octal 0.
#include <cstring>

#include "fi_int.h"

namespace {

constexpr uint32_t kZipLocalHeader = 0x04034B50u;  // "PK\3\4"
constexpr int32_t kZipStubEnd1 = 12784;
constexpr int32_t kZipStubEnd2 = 15512;
constexpr int32_t kZipStubPointer = 100;
constexpr int32_t kZipEndDirOffset = -6;       // from the end: directory offset, comment length
constexpr uint32_t kZipDirLocalOffset = 42;    // in a central directory header
constexpr FileId kZipExeId = 1803;

constexpr uint16_t kLzhScan = FI_FAXBUF_SIZE;
constexpr uint16_t kLzhHeaderMin = 21;         // through the level byte
constexpr FileId kLzhSfxId = 1814;

constexpr uint16_t kTarBlock = 512;
constexpr FileId kTarId = 1807;

// Seeks and reads one little-endian double word; false at the first failure.
bool ZipDwordAt(VwCharStream *s, int32_t offset, int16_t origin, uint32_t *value)
{
    return VwCharSeek(s, offset, origin) == 0 && readlbfdword(s, value) == 0;
}

bool IsOctalText(unsigned char c) { return (c >= '0' && c <= '7') || c == ' ' || c == '\0'; }

}  // namespace

extern "C" {

FileId FIZipExe(VwCharStream *s)
{
    uint32_t sig = 0;

    if (!ZipDwordAt(s, kZipStubEnd1, 0, &sig)) return 0;
    if (sig == kZipLocalHeader) return kZipExeId;

    if (!ZipDwordAt(s, kZipStubEnd2, 0, &sig)) return 0;
    if (sig == kZipLocalHeader) return kZipExeId;

    if (VwCharSeek(s, kZipStubPointer, 0) != 0) return 0;
    int v = readlbfword(s);
    if (v == -1) return 0;
    if (!ZipDwordAt(s, (int32_t)v, 0, &sig)) return 0;
    if (sig == kZipLocalHeader) return kZipExeId;

    uint32_t dir = 0, local = 0;
    if (!ZipDwordAt(s, kZipEndDirOffset, 2, &dir)) return 0;
    // A directory offset so large that the header field would lie past 4 GiB names no place
    // in the file; wrapping it round would land on the stub's first bytes.
    if (dir > UINT32_MAX - kZipDirLocalOffset) return 0;
    if (!ZipDwordAt(s, (int32_t)(dir + kZipDirLocalOffset), 0, &local)) return 0;
    if (!ZipDwordAt(s, (int32_t)local, 0, &sig)) return 0;
    if (sig == kZipLocalHeader) return kZipExeId;

    return 0;
}

FileId FILzhSfx(VwCharStream *s)
{
    // Neither a failed seek nor a failed read is told apart: what the read delivered decides.
    unsigned char *const buf = VwKeepAddress(gFaxBuf);
    uint16_t n = 0;
    (void)VwBlockSeek(s->handle, 0, 0);
    (void)VwBlockRead(s->handle, buf, kLzhScan, &n);
    if (n > kLzhScan) n = kLzhScan;
    if (n < kLzhHeaderMin) return 0;

    // Headers in increasing order of position; memchr finds the candidates' first '-'.
    const unsigned char *first = buf + 2, *last = buf + 2 + (n - kLzhHeaderMin);
    for (const unsigned char *d = first; d <= last;) {
        d = static_cast<const unsigned char *>(std::memchr(d, '-', size_t(last - d) + 1));
        if (!d) break;
        const unsigned char *h = d - 2;
        if (h[3] == 'l' && h[6] == '-' && h[20] <= 2) return kLzhSfxId;
        ++d;
    }
    return 0;
}

int16_t OctalASCIItoDWORD(const char *text, int16_t length, uint32_t *value)
{
    *value = 0;
    for (int16_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (!IsOctalText(c)) return 1;
        if (c >= '0') *value = *value * 8 + (uint32_t)(c - '0');  // spaces and NULs count for nothing
    }
    return 0;
}

int16_t BadTarChecksum(const unsigned char *block)
{
    static const struct { uint16_t offset; int16_t length; } kOctalFields[] = {
        {100, 8}, {108, 8}, {116, 8},  // mode, user id, group id
        {124, 12}, {136, 12},          // size, modification time
    };
    const char *text = (const char *)block;
    uint32_t ignored = 0;
    for (const auto &f : kOctalFields)
        if (OctalASCIItoDWORD(text + f.offset, f.length, &ignored) != 0) return 1;

    uint32_t stored = 0;
    if (OctalASCIItoDWORD(text + 148, 8, &stored) == 0) {
        uint32_t sum = 0;
        for (uint16_t i = 0; i < kTarBlock; ++i) sum += block[i];
        for (uint16_t i = 148; i < 156; ++i) sum -= block[i];
        sum += 8 * ' ';
        if (sum == stored) return 0;
    }

    uint16_t words = 0;
    for (uint16_t i = 0; i < kTarBlock; i += 2) words = (uint16_t)(words + (block[i] << 8 | block[i + 1]));
    uint32_t name = 0;
    (void)OctalASCIItoDWORD(text, 8, &name);

    if (name == 0 && stored == 0) return 1;
    return words == 0 ? 0 : 1;
}

FileId FIUnixTAR(VwCharStream *s)
{
    unsigned char *const buf = VwKeepAddress(gFaxBuf);
    uint16_t n = 0;
    if (VwBlockSeek(s->handle, 0, 0) != 0) return 0;
    if (VwBlockRead(s->handle, buf, kTarBlock, &n) != 0) return 0;
    // A header block cut short is no header: the rest of gFaxBuf is not this file's.
    if (n < kTarBlock) return 0;
    return BadTarChecksum(buf) == 0 ? kTarId : 0;
}

}  // extern "C"

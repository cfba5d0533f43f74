// Files of every recogniser family, built from small readable pieces: the family tests and
// the contract that all recognisers share use the same builders.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "memfile.h"

namespace vytest {

namespace family::wordstar {

// Text in which a character followed by '^' has bit 7 set, as WordStar marks the last
// letter of a word: Ws("The^ end^ ") is 54 68 E5 20 65 6E E4 20.
inline Bytes Ws(const std::string &text)
{
    Bytes b;
    for (char ch : text) {
        if (ch == '^' && !b.empty())
            b.back() |= 0x80;
        else
            b.push_back(static_cast<unsigned char>(ch));
    }
    return b;
}

inline Bytes times(int n, const Bytes &b)
{
    Bytes out;
    for (int i = 0; i < n; ++i) out = out + b;
    return out;
}

// A line that qualifies: two word-end marks, no stray mark, no plain space after a letter.
inline const Bytes kGood = Ws("Dear^ reader^ \r\n");

}  // namespace family::wordstar

namespace family::multimate {

// Byte edits on a file, growing it where needed.
inline Bytes set(Bytes b, std::initializer_list<std::pair<size_t, int>> edits)
{
    for (auto [off, v] : edits) {
        if (b.size() <= off) b.resize(off + 1, 0);
        b[off] = static_cast<unsigned char>(v);
    }
    return b;
}

// Puts the text-block mark FF 03 B3 into block n.
inline Bytes TextBlock(Bytes b, size_t n)
{
    size_t at = n * 512 + 2;
    return set(std::move(b), {{at, 0xFF}, {at + 1, 0x03}, {at + 2, 0xB3}});
}

// An unmarked document of the older layout: 508 set, first text block 2, 1536 bytes.
inline Bytes Doc()
{
    return TextBlock(set(fill(1536, 0), {{508, 0x01}, {512, 2}}), 2);
}

// The newer layout: 511 holds 4 and the word at 512 the first text block.
inline Bytes NewerDoc(int lo, int hi)
{
    return set(fill(1536, 0), {{511, 4}, {512, lo}, {513, hi}});
}

struct Entry {
    unsigned tag, word, offset;
};

// A note file: count, the entries given (the rest zero), and B3 at each listed data offset.
inline Bytes note(unsigned count, std::vector<Entry> entries, std::vector<unsigned> b3At)
{
    const size_t area = count == 256 ? 3588 : 1824;
    Bytes b = fill(area + 16, 0);
    b[0] = static_cast<unsigned char>(count & 0xFF);
    b[1] = static_cast<unsigned char>(count >> 8);
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t e = 4 + 14 * i;
        b[e] = static_cast<unsigned char>(entries[i].tag);
        b[e + 1] = static_cast<unsigned char>(entries[i].tag >> 8);
        b[e + 2] = static_cast<unsigned char>(entries[i].word);
        b[e + 3] = static_cast<unsigned char>(entries[i].word >> 8);
        b[e + 8] = static_cast<unsigned char>(entries[i].offset);
        b[e + 9] = static_cast<unsigned char>(entries[i].offset >> 8);
        b[e + 10] = static_cast<unsigned char>(entries[i].offset >> 16);
    }
    for (unsigned off : b3At) b = set(b, {{area + off, 0xB3}});
    return b;
}

}  // namespace family::multimate

namespace family::smart {

inline void PutLE(Bytes &b, size_t off, unsigned v)
{
    if (b.size() < off + 2) b.resize(off + 2);
    b[off] = static_cast<unsigned char>(v & 0xFF);
    b[off + 1] = static_cast<unsigned char>(v >> 8);
}

inline void PutBE(Bytes &b, size_t off, unsigned v)
{
    if (b.size() < off + 2) b.resize(off + 2);
    b[off] = static_cast<unsigned char>(v >> 8);
    b[off + 1] = static_cast<unsigned char>(v & 0xFF);
}

inline Bytes with(Bytes b, size_t off, unsigned char v)
{
    if (b.size() <= off) b.resize(off + 1);
    b[off] = v;
    return b;
}

// Signature, then end, start and check; zero-filled to size.
inline Bytes smart(unsigned end, unsigned start, unsigned check, size_t size = 64)
{
    Bytes b = bytes({0x53, 0x04, 0x02, 0x01});
    b.resize(size);
    PutLE(b, 4, end);
    PutLE(b, 6, start);
    PutLE(b, 8, check);
    return b;
}

inline Bytes SmartWord(Bytes b, size_t off, unsigned w)
{
    PutLE(b, off, w);
    return b;
}

struct IwpHeader {
    unsigned n = 1, w258 = 0, w260 = 0, w262 = 0, w264 = 0;
    std::vector<unsigned> blocks{1};
};

// Header as given, 0x86 at the start of each block listed in marked, sized to hold the
// highest marked block (or size, if larger).
inline Bytes iwp(const IwpHeader &h, std::vector<unsigned> marked = {1}, size_t size = 0)
{
    Bytes b(512, 0);
    PutLE(b, 256, h.n);
    PutLE(b, 258, h.w258);
    PutLE(b, 260, h.w260);
    PutLE(b, 262, h.w262);
    PutLE(b, 264, h.w264);
    for (size_t i = 0; i < h.blocks.size(); ++i) PutLE(b, 266 + 2 * i, h.blocks[i]);
    for (unsigned m : marked) {
        if (b.size() < m * 1024 + 16) b.resize(m * 1024 + 16);
        b[m * 1024] = 0x86;
    }
    if (b.size() < size) b.resize(size);
    return b;
}

inline IwpHeader Hdr(unsigned n, std::vector<unsigned> blocks, unsigned w260 = 0, unsigned w262 = 0)
{
    IwpHeader h;
    h.n = n;
    h.blocks = std::move(blocks);
    h.w260 = w260;
    h.w262 = w262;
    return h;
}

// A chain of blocks with the given lengths: each length at the block's start and in its
// last two bytes.  Other bytes are 0x01.
inline Bytes chain(std::vector<unsigned> lengths, size_t size = 0)
{
    Bytes b;
    size_t p = 0;
    for (unsigned L : lengths) {
        if (b.size() < p + L) b.resize(p + L, 0x01);
        PutBE(b, p, L);
        PutBE(b, p + L - 2, L);
        p += L;
    }
    if (b.size() < size) b.resize(size, 0x01);
    return b;
}

inline Bytes BeWord(Bytes b, size_t off, unsigned v)
{
    PutBE(b, off, v);
    return b;
}

}  // namespace family::smart

namespace family::paradox {

struct PxHeader {
    uint16_t kindWord = 0x0800;
    int byte32 = 0;
    int fieldCount = 3;
    int version = 8;
    int b62 = 0x1F, b63 = 0x0F;
    std::vector<int> types = {1, 2, 3};  // placed where this version's descriptors lie
    size_t size = 0;                      // 0: just big enough
};

inline Bytes paradox(const PxHeader &h)
{
    size_t descAt = h.version >= 9 ? 120 : 88;
    size_t size = h.size ? h.size : std::max<size_t>(descAt + 2 * h.types.size(), 128) + 16;
    Bytes b = fill(size, 0);
    b[2] = (unsigned char)(h.kindWord & 0xFF);
    b[3] = (unsigned char)(h.kindWord >> 8);
    b[32] = (unsigned char)h.byte32;
    b[33] = (unsigned char)h.fieldCount;
    b[57] = (unsigned char)h.version;
    b[62] = (unsigned char)h.b62;
    b[63] = (unsigned char)h.b63;
    for (size_t i = 0; i < h.types.size() && descAt + 2 * i + 1 < size; ++i) {
        b[descAt + 2 * i] = (unsigned char)h.types[i];
        b[descAt + 2 * i + 1] = 0xEE;  // the byte after the type is never examined
    }
    return b;
}

inline PxHeader Px(void (*edit)(PxHeader &))
{
    PxHeader h;
    edit(h);
    return h;
}

struct Rec {
    int type;
    int length;
    int bodyLength = -1;  // bytes of body actually written; -1: the length
};

// The beginning-of-file record, then the records.  Its body (a version word) is one that no
// fixed worksheet signature claims, so the table walk reaches the record check.
inline Bytes wks(const std::vector<Rec> &recs)
{
    Bytes b = bytes({0x00, 0x00, 0x02, 0x00, 0x30, 0x10});
    for (const Rec &r : recs) {
        b = b + bytes({r.type & 0xFF, r.type >> 8, r.length & 0xFF, r.length >> 8});
        b = b + fill(size_t(r.bodyLength < 0 ? r.length : r.bodyLength), 0xAB);
    }
    return b;
}

}  // namespace family::paradox

namespace family::volkswriter {

inline const Bytes kLayout = bytes("LAYOUT 000\r\n");  // the signature after its two 0x1A bytes

inline Bytes PadRecord(Bytes b, int v)
{
    while (b.size() % 128 != 0) b.push_back(static_cast<unsigned char>(v));
    return b;
}

inline Bytes PadTo(Bytes b, size_t size, int v)
{
    while (b.size() < size) b.push_back(static_cast<unsigned char>(v));
    return b;
}

// The record after the fill: its third byte selects the variant.
inline Bytes DataRecord(int third) { return PadRecord(bytes({0x20, 0x20, third}), 0x20); }

// A one-record text ended by 0x1A fill, then the layout block in the next record and the
// record after it.  The 11 bytes of text leave 117 bytes of fill, so the run of 0x1A before
// "LAYOUT" is 119 long: 3k + 2, as a match of the signature needs.
inline Bytes document(int third)
{
    return PadRecord(bytes("Some text\r\n"), 0x1A) + PadRecord(fill(2, 0x1A) + kLayout, 0x1A) + DataRecord(third);
}

// Text, a run of n 0x1A bytes, then "LAYOUT 000" CR LF and its fill, all in record 0.
inline Bytes RunBeforeLayout(size_t n)
{
    return PadRecord(bytes("Text of the letter\r\n") + fill(n, 0x1A) + kLayout, 0x1A) + DataRecord(0);
}

}  // namespace family::volkswriter

namespace family::dbase {

struct DbfHeader {
    int version = 0x83;
    int month = 12;
    int day = 31;
    uint16_t headerLen = 65;
    int fieldType = 'N';
    int termAtMinus2 = 0x20;  // byte at headerLen - 2
    int termAtMinus1 = 0x0D;  // byte at headerLen - 1
    size_t records = 16;      // data after the header
};

inline Bytes Dbf(const DbfHeader &h)
{
    size_t size = std::max<size_t>(h.headerLen, 44) + h.records;
    Bytes b = fill(size, 0x20);
    b[0] = (unsigned char)h.version;
    b[1] = 96;
    b[2] = (unsigned char)h.month;
    b[3] = (unsigned char)h.day;
    b[4] = 1;
    b[5] = b[6] = b[7] = 0;
    b[8] = (unsigned char)(h.headerLen & 0xFF);
    b[9] = (unsigned char)(h.headerLen >> 8);
    for (size_t i = 10; i < 32; ++i) b[i] = 0;
    b[32] = 'N', b[33] = 'A', b[34] = 'M', b[35] = 'E';
    b[43] = (unsigned char)h.fieldType;
    if (h.headerLen >= 2) {
        b[h.headerLen - 2] = (unsigned char)h.termAtMinus2;
        b[h.headerLen - 1] = (unsigned char)h.termAtMinus1;
    }
    return b;
}

inline DbfHeader with(void (*edit)(DbfHeader &))
{
    DbfHeader h;
    edit(h);
    return h;
}

// A file of size bytes, blanks except for text placed at an offset.
inline Bytes DxFile(size_t size, size_t at, const std::string &text)
{
    Bytes b = fill(size, ' ');
    for (size_t i = 0; i < text.size() && at + i < size; ++i) b[at + i] = (unsigned char)text[i];
    return b;
}

}  // namespace family::dbase

namespace family::wp42 {

inline constexpr FileId kWp42 = 1023;
inline constexpr FileId kWpMac = 1035;

inline Bytes be32(uint32_t v) { return bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }

inline Bytes times(int n, const Bytes &b)
{
    Bytes out;
    for (int i = 0; i < n; ++i) out = out + b;
    return out;
}

// Text without any code byte.
inline Bytes text(size_t n)
{
    const std::string words = "The quick brown fox jumps over the lazy dog. ";
    Bytes out;
    while (out.size() < n) out.push_back(static_cast<unsigned char>(words[out.size() % words.size()]));
    return out;
}

// X, n content bytes, X.
inline Bytes group(int x, size_t n, int content = 'a') { return bytes({x}) + fill(n, content) + bytes({x}); }

inline const Bytes kC7 = group(0xC7, 4);           // a 6-byte group worth 1
inline const Bytes kSixC7 = times(6, kC7);         // enough on its own: 1023
inline const Bytes kC0Wp42 = group(0xC0, 4);       // 4.2 shape, worth 2
inline const Bytes kC0Mac = bytes({0xC0, 1, 2, 3, 4, 'x', 5, 6, 7, 0xC0});  // Macintosh shape, worth 2

// A length-framed block: L, L bytes, then the second length.
inline Bytes block(uint32_t length, uint32_t again) { return be32(length) + fill(length, 'm') + be32(again); }
inline Bytes block(uint32_t length) { return block(length, length); }

// A D1 group that stays open (p is not FF) and the FF group that closes it.
inline const Bytes kD1Open = bytes({0xD1, 1, 2, 0xFF, 0xFF, 5, 6});
inline const Bytes kFFClose = bytes({0xFF, 1, 2, 0xD1});

}  // namespace family::wp42

namespace family::xywrite {

inline Bytes times(int n, const Bytes &b)
{
    Bytes out;
    for (int i = 0; i < n; ++i) out = out + b;
    return out;
}

inline Bytes PadTo(Bytes b, size_t size, int v = 'x')
{
    while (b.size() < size) b.push_back(static_cast<unsigned char>(v));
    return b;
}

inline Bytes command(const char *name) { return bytes({0xAE}) + bytes(name); }

inline const Bytes kControl = bytes({0x2B, 0xD2});      // FFT: 0x2B and a class byte
inline const Bytes kSprintLine = bytes({0x0A, 0x0B, 'R'});  // Sprint: one of its line marks

}  // namespace family::xywrite

namespace family::amipro {

inline Bytes header(const std::string &version) { return bytes("[ver]\r\n" + version + "\r\n[sty]\r\n"); }

}  // namespace family::amipro

namespace family::rbase {

inline void PutWord(Bytes &b, size_t at, uint16_t v)
{
    b[at] = (unsigned char)(v & 0xFF);
    b[at + 1] = (unsigned char)(v >> 8);
}

inline void PutDword(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = (unsigned char)(v >> (8 * i));
}

inline void Put(Bytes &b, size_t at, const Bytes &src)
{
    for (size_t i = 0; i < src.size(); ++i) b[at + i] = src[i];
}

inline const Bytes kIdent = bytes("DBID1234");

// A file 1 with signature, v at 14, identifier at 34, and (optionally) copies at P and P + 42.
inline Bytes File1(uint16_t v, bool copyAtP, bool copyAtP42, size_t size = 0)
{
    size_t p = size_t(v) + 15;
    if (size == 0) size = p + 42 + 8 + 64;
    Bytes b = fill(size, 0);
    PutWord(b, 0, 0xFF37);
    PutWord(b, 14, v);
    if (size >= 42) Put(b, 34, kIdent);
    else if (size > 34) Put(b, 34, Bytes(kIdent.begin(), kIdent.begin() + (size - 34)));
    if (copyAtP && p + 8 <= size) Put(b, p, kIdent);
    if (copyAtP42 && p + 50 <= size) Put(b, p + 42, kIdent);
    return b;
}

inline Bytes File3(size_t size, long markAt, int filler = 0x11)
{
    Bytes b = fill(size, filler);
    if (markAt >= 0) Put(b, size_t(markAt), bytes({0xFF, 0xFF, 0xFF, 0x7F}));
    return b;
}

// A two-link chain: the pointer at 0 leads to the field at x, that one to an item whose fifth
// byte points back to x.
inline Bytes chain(uint32_t x, uint32_t item, uint32_t back, size_t size = 256)
{
    Bytes b = fill(size, 0x55);
    PutDword(b, 0, x + 1);
    PutDword(b, x, item + 1);
    PutDword(b, item + 4, back);
    return b;
}

}  // namespace family::rbase

namespace family::fax {

// T.4 codes, most significant bit first.
inline const char kEol[] = "000000000001";
inline const char kWhite1728[] = "010011011";
inline const char kWhite0[] = "00110101";
inline const char kWhite64[] = "11011";
inline const char kWhite36[] = "00010101";

inline const std::string kBlankLine = std::string(kEol) + kWhite1728 + kWhite0;
inline const std::string kTextLine = std::string(kEol) + kWhite64 + kWhite36;

// Packs a string of '0' and '1' most significant bit first, the last byte padded with 0.
inline Bytes pack(const std::string &bits)
{
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= (unsigned char)(0x80u >> (i % 8));
    return out;
}

inline unsigned char Reversed(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= (unsigned char)(0x80 >> i);
    return r;
}

// The way fax boards store the lines: least significant bit first.
inline Bytes LsbFirst(Bytes b)
{
    for (auto &c : b) c = Reversed(c);
    return b;
}

inline std::string lines(const std::string &line, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

}  // namespace family::fax

namespace family::icon {

inline Bytes le32(uint32_t v) { return bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }

// An icon directory with one entry whose image lies at imageOffset, and the bytes after it.
inline Bytes IconFile(int type, uint32_t imageOffset, const Bytes &image)
{
    Bytes entry = bytes({16, 16, 0, 0, 1, 0, 4, 0}) + le32(40 + 128) + le32(imageOffset);
    return bytes({0, 0, type, 0, 1, 0}) + entry + image;
}
// The bytes with one of them changed.
inline Bytes with(Bytes b, size_t at, int v)
{
    b[at] = static_cast<unsigned char>(v);
    return b;
}
// The start of a bitmap information header: its size, 40, then width and height.
inline const Bytes kBitmapHeader = le32(40) + le32(16) + le32(32) + bytes({1, 0, 4, 0});

// MacPaint: a header of zeros and the packed lines after it.
inline Bytes macPaint(const Bytes &packed) { return fill(512) + packed; }
inline Bytes times(int n, const Bytes &b)
{
    Bytes out;
    for (int i = 0; i < n; ++i) out = out + b;
    return out;
}
inline const Bytes kBlankLine = bytes({0xB9, 0x00});  // repeat 0x00 for 72 bytes

// A PIF record: 02, L, G, K and L - 2 bytes of data.
inline Bytes rec(int g, int k, int dataLen = 0) { return bytes({2, dataLen + 2, g, k}) + fill(dataLen, 0x41); }
inline const Bytes kTail = bytes({2, 2, 2, 0x7E, 0, 0});
inline const Bytes kGroup1 = rec(1, 0x7E) + rec(1, 0x10, 3) + rec(1, 0x20) + rec(1, 0x7F);
inline const Bytes kGroup4 = rec(4, 0x7E) + rec(4, 0x30, 5) + rec(4, 0x7F);

}  // namespace family::icon

namespace family::cgm {

inline const FileId kCgm = 1528;

// BEGIN METAFILE with a five-character name: header 00 26, length byte 5, "demo1".
inline Bytes BeginMetafile() { return bytes({0x00, 0x26, 0x05}) + bytes("demo1"); }
inline Bytes version(int v0, int v1) { return bytes({0x10, 0x22, v0, v1}); }
inline const Bytes kBeginPicture = bytes({0x00, 0x60});

// A short-form element of class cls and id id whose parameters are len bytes (len < 31).
inline Bytes element(int cls, int id, int len)
{
    Bytes b = bytes({cls << 4 | id >> 3, (id & 7) << 5 | len});
    return b + fill(len + (len & 1), 'p');
}

// A long-form element of class cls and id id with the given length words and data after each.
inline Bytes LongElement(int cls, int id, std::initializer_list<std::pair<uint16_t, size_t>> parts)
{
    Bytes b = bytes({cls << 4 | id >> 3, (id & 7) << 5 | 31});
    for (auto [word, n] : parts) b = b + bytes({word >> 8, word & 0xFF}) + fill(n, 'q');
    return b;
}

// Descriptor elements (class 1, id 2, 30 bytes of parameters): 32 bytes each.
inline Bytes Descriptors(int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i) b = b + element(1, 2, 30);
    return b;
}

}  // namespace family::cgm

namespace family::cad {

// One IGES line: 72 columns of data, the section letter, the 7-character sequence field and
// the line end.
inline Bytes Igs(char letter, const std::string &seq, const std::string &eol = "\r\n")
{
    std::string data = "1H,,1H;,4HPART,8Hpart.igs";
    data.resize(72, ' ');
    return bytes(data + letter + seq + eol);
}
inline Bytes Igs(char letter, int seq, const std::string &eol = "\r\n")
{
    char field[8];
    std::snprintf(field, sizeof field, "%07d", seq);
    return Igs(letter, std::string(field), eol);
}

}  // namespace family::cad

namespace family::xwindow {

inline const std::string kFormA =
    "#define cross_width 16\n#define cross_height 16\n"
    "static char cross_bits[] = {\n   0x00, 0x00, 0x80, 0x01, 0x80, 0x01, 0xff, 0xff,\n   0x80, 0x01};\n";
inline const std::string kFormB =
    "#define arrow_width 8\n#define arrow_height 8\n#define arrow_x_hot 1\n#define arrow_y_hot 1\n"
    "static unsigned char arrow_bits[] = {\n   0x00, 0x02, 0x06, 0x0e, 0x1e, 0x3e, 0x06, 0x00};\n";
inline const std::string kPixmap =
    "/* XPM */\nstatic char *dot[] = {\n\"2 2 1 1\",\n\". c #000000\",\n\"..\",\n\"..\"};\n";

// An X window dump header of 100 bytes: big-endian fields, file name "w" after it.
inline Bytes Xwd(int version, int format, int depth, int unit, int visual)
{
    uint32_t f[25] = {101, uint32_t(version), uint32_t(format), uint32_t(depth), 64, 32, 0, 1,
                      uint32_t(unit), 1, 32, 32, 256, uint32_t(visual), 0xFF0000, 0xFF00, 0xFF, 8,
                      256, 0, 64, 32, 0, 0, 0};
    Bytes b;
    for (uint32_t v : f) b = b + bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
    return b + bytes({'w', 0});
}

}  // namespace family::xwindow

namespace family::postscript {

// A binary EPS header: magic, PostScript offset 30 and length 10, no metafile, and the
// given TIFF preview offset and length (little-endian).
inline Bytes EpsHeader(uint32_t tiffOffset, uint32_t tiffLength = 0)
{
    auto le = [](uint32_t v) { return bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); };
    return bytes({0xC5, 0xD0, 0xD3, 0xC6}) + le(30) + le(10) + le(0) + le(0) + le(tiffOffset) +
           le(tiffLength) + bytes({0xFF, 0xFF}) + bytes("%!PS-Adobe");
}

// A MacBinary header: first byte 0, then the rest of the 128 bytes, then the data fork.
inline Bytes macBinary(const Bytes &fork)
{
    Bytes head = fill(128, 0);
    head[1] = 7;
    for (int i = 0; i < 7; ++i) head[2 + i] = "cover.p"[i];
    head[65] = 'E';
    return head + fork;
}

}  // namespace family::postscript

namespace family::quicktime {

inline Bytes be32(uint32_t v) { return bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }

// An atom of the given size (header included) whose body is zero bytes.
inline Bytes Atom(const char *type, uint32_t size) { return be32(size) + bytes(type) + fill(size - 8); }

// Only the header: the size says more than follows.
inline Bytes header(const char *type, uint32_t size) { return be32(size) + bytes(type); }

}  // namespace family::quicktime

namespace family::archive {

inline void Put16(Bytes &b, size_t at, uint16_t v)
{
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}

inline void put32(Bytes &b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = (unsigned char)(v >> (8 * i));
}

inline void PutText(Bytes &b, size_t at, const std::string &s)
{
    if (b.size() < at + s.size()) b.resize(at + s.size());
    std::copy(s.begin(), s.end(), b.begin() + (ptrdiff_t)at);
}

inline const Bytes kLocalSig = bytes({0x50, 0x4B, 0x03, 0x04});

// An executable stub of n bytes: "MZ", the rest 0 (so the word at offset 100 points at 0).
inline Bytes Stub(size_t n)
{
    Bytes b(n, 0);
    b[0] = 'M';
    b[1] = 'Z';
    return b;
}

// A one-entry ZIP archive placed at offset base of a file, its offsets counted from the file's
// start, optionally with an archive comment.
inline Bytes ZipAt(size_t base, const std::string &comment = "")
{
    Bytes z;
    put32(z, 0, 0x04034B50u);              // local header
    Put16(z, 26, 5);                       // name length
    PutText(z, 30, "a.txt");
    PutText(z, 35, "hello");
    const size_t dir = z.size();
    put32(z, dir, 0x02014B50u);            // central directory header
    Put16(z, dir + 28, 5);
    put32(z, dir + 42, (uint32_t)base);    // local header offset
    PutText(z, dir + 46, "a.txt");
    const size_t end = z.size();
    put32(z, end, 0x06054B50u);            // end of central directory
    Put16(z, end + 8, 1);
    Put16(z, end + 10, 1);
    put32(z, end + 12, (uint32_t)(end - dir));
    put32(z, end + 16, (uint32_t)(base + dir));
    Put16(z, end + 20, (uint16_t)comment.size());
    PutText(z, end + 22, comment);
    return z;
}

// A file ending in an end record whose directory offset is dir.
inline Bytes WithDirOffset(Bytes b, uint32_t dir)
{
    size_t at = b.size();
    put32(b, at, dir);
    Put16(b, at + 4, 0);
    return b;
}

// Minimal LZH header: size, sum, the method id, sizes, time, attribute, level at byte 20.
inline Bytes LzhHeader(const char *method, int level)
{
    Bytes h(22, 0);
    h[0] = 20;
    PutText(h, 2, method);
    h[19] = 0x20;
    h[20] = (unsigned char)level;
    h[21] = 1;
    return h;
}

inline Bytes at(size_t offset, const Bytes &what, size_t total = 0)
{
    Bytes b(offset, 'x');
    b = b + what;
    if (b.size() < total) b.resize(total, 'x');
    return b;
}

inline uint32_t ByteSumAsSpaces(const Bytes &b)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
    return sum;
}

// A ustar header block for a 12-byte file, checksum field still blank.
inline Bytes TarBlock(const std::string &name = "notes.txt")
{
    Bytes b(512, 0);
    PutText(b, 0, name);
    PutText(b, 100, std::string("0000644") + '\0');
    PutText(b, 108, std::string("0001750") + '\0');
    PutText(b, 116, std::string("0001750") + '\0');
    PutText(b, 124, std::string("00000000014") + '\0');
    PutText(b, 136, std::string("14677035341") + '\0');
    PutText(b, 148, "        ");
    b[156] = '0';
    PutText(b, 257, std::string("ustar") + '\0' + "00");
    PutText(b, 265, "user");
    PutText(b, 297, "group");
    return b;
}

// Writes the checksum as lead spaces, digits octal digits and the tail, NUL-padded to 8 bytes;
// delta puts it off by that much.
inline Bytes SignedBlock(Bytes b, int digits = 6, const std::string &tail = std::string("\0 ", 2), int lead = 0,
                  int delta = 0)
{
    char num[16];
    std::snprintf(num, sizeof num, "%0*o", digits, (unsigned)((int)ByteSumAsSpaces(b) + delta));
    std::string field = std::string((size_t)lead, ' ') + num + tail;
    field.resize(8, '\0');
    for (int i = 0; i < 8; ++i) b[148 + i] = (unsigned char)field[i];
    return b;
}

// Sets the last (padding) word so that the block's big-endian words add up to 0.
inline Bytes WordsToZero(Bytes b)
{
    b[510] = b[511] = 0;
    uint16_t words = 0;
    for (size_t i = 0; i < 512; i += 2) words = (uint16_t)(words + (b[i] << 8 | b[i + 1]));
    uint16_t last = (uint16_t)(0u - words);
    b[510] = (unsigned char)(last >> 8);
    b[511] = (unsigned char)last;
    return b;
}

inline Bytes SetChecksumText(Bytes b, const std::string &text8)
{
    for (int i = 0; i < 8; ++i) b[148 + i] = (unsigned char)text8[i];
    return b;
}

}  // namespace family::archive

}  // namespace vytest

// The flat form of loaded signatures.  Layout: the 8-byte magic, then the Db field by field in
// declaration order.  A string is a u32 length and its bytes; a vector a u32 count and its
// elements; a map its entries sorted by key.  Segment::first and ::last are not kept (BuildIndex
// fills them), nor is anything else BuildIndex makes.
#include "pr_pack.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pronom {

namespace {

// The last byte is the layout's version: a change of the layout changes it.
constexpr char kMagic[8] = {'V', 'Y', 'P', 'R', 'D', 'B', '\r', '\x01'};

void PutU8(std::string &o, uint8_t v) { o += char(v); }
// Takes the bytes out by shifts, low byte first, so the host's own byte order does not matter:
// 0x01020304 goes out as 04 03 02 01.
void PutU32(std::string &o, uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    o.append(b, 4);
}
// The low half goes first; Cursor::u64 reads the halves in the same order.
void PutU64(std::string &o, uint64_t v)
{
    PutU32(o, uint32_t(v));
    PutU32(o, uint32_t(v >> 32));
}
void PutStr(std::string &o, const std::string &s)
{
    PutU32(o, uint32_t(s.size()));
    o += s;
}
void PutU32s(std::string &o, const std::vector<uint32_t> &v)
{
    PutU32(o, uint32_t(v.size()));
    for (uint32_t x : v) PutU32(o, x);
}
// An alternative without tokens still takes 12 bytes (token count, gapMin, gapMax), which is the
// least size Cursor::segment passes to count. A field added here changes that number as well as
// the layout.
void PutSegment(std::string &o, const Segment &s)
{
    PutU32(o, uint32_t(s.alts.size()));
    for (const Alt &a : s.alts) {
        PutU32(o, uint32_t(a.tok.size()));
        for (Token t : a.tok) {
            o += char(t);
            o += char(t >> 8);
        }
        PutU32(o, a.gapMin);
        PutU32(o, a.gapMax);
    }
}
void PutSegments(std::string &o, const std::vector<Segment> &v)
{
    PutU32(o, uint32_t(v.size()));
    for (const Segment &s : v) PutSegment(o, s);
}
// Cursor::signature mirrors this order field by field. The sequence and subsequence counts go out
// ahead of their elements, so that the reader can size each vector before it fills it.
void PutSignature(std::string &o, const Signature &s)
{
    PutU32(o, s.id);
    PutU32(o, uint32_t(s.seqs.size()));
    for (const ByteSeq &q : s.seqs) {
        PutU8(o, uint8_t(q.anchor));
        PutU32(o, uint32_t(q.subs.size()));
        for (const SubSeq &sub : q.subs) {
            PutU32(o, sub.minOff);
            PutU32(o, sub.maxOff);
            PutSegments(o, sub.left);
            PutSegment(o, sub.anchor);
            PutSegments(o, sub.right);
        }
    }
}
void PutSignatures(std::string &o, const std::vector<Signature> &v)
{
    PutU32(o, uint32_t(v.size()));
    for (const Signature &s : v) PutSignature(o, s);
}

// Returns pointers to the map's own entries, not copies, so they hold only while the map is left
// unchanged. Sorting by key keeps the map's iteration order out of the output.
template <class Map>
std::vector<typename Map::const_pointer> SortedEntries(const Map &m)
{
    std::vector<typename Map::const_pointer> v;
    v.reserve(m.size());
    for (const auto &e : m) v.push_back(&e);
    std::sort(v.begin(), v.end(), [](auto a, auto b) { return a->first < b->first; });
    return v;
}

// Reads the bytes back; every read is checked against the end, and a count is refused when
// its elements, at their least size, would not fit in what is left.
struct Cursor {
    const unsigned char *p, *end;
    std::string &err;
    // UnpackDb raises this once the classes are read; until then a token at or above kClassBase is
    // refused.
    uint32_t tokenEnd = kClassBase;  // first token past the byte classes
    // Stays 0 until UnpackDb has read the formats, so a format index met earlier would be refused
    // whatever its value.
    uint32_t formats = 0;            // format indexes below this are valid

    // Keeps the first message, since later failures only follow from it. Moving p to the end makes
    // each later read of a number or count fail too, so a loop may pass over a result and leave
    // the failure to the next checked read.
    bool fail(const char *what)
    {
        if (err.empty()) err = what;
        p = end;
        return false;
    }
    bool u8(uint8_t &v)
    {
        if (p >= end) return fail("cut short");
        v = *p++;
        return true;
    }
    bool u32(uint32_t &v)
    {
        // Compares the distance left instead of forming p + 4, which could point past the end of
        // the buffer.
        if (end - p < 4) return fail("cut short");
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
    bool u64(uint64_t &v)
    {
        uint32_t lo, hi;
        if (!u32(lo) || !u32(hi)) return false;
        v = uint64_t(hi) << 32 | lo;
        return true;
    }
    // Guards the resize that follows: a damaged count is refused before memory is taken for it.
    // With 100 bytes left and 12 the least size, 8 elements (96 bytes) pass and 9 (108) do not.
    // The product is made in 64 bits so that a large count cannot wrap round to a small one.
    bool count(uint32_t &n, size_t leastBytes)
    {
        if (!u32(n)) return false;
        if (uint64_t(n) * leastBytes > uint64_t(end - p)) return fail("a count past the end");
        return true;
    }
    bool str(std::string &s)
    {
        uint32_t n;
        // With a least size of 1 the check covers the whole string, so the copy and the step below
        // need none of their own.
        if (!count(n, 1)) return false;
        s.assign(reinterpret_cast<const char *>(p), n);
        p += n;
        return true;
    }
    // The range test runs only when the read succeeded, and fail returns false, so v is a valid
    // index whenever this returns true.
    bool formatIndex(uint32_t &v) { return u32(v) && (v < formats || fail("a format index out of range")); }
    bool formatIndexes(std::vector<uint32_t> &v)
    {
        uint32_t n;
        if (!count(n, 4)) return false;
        v.resize(n);
        for (uint32_t &x : v)
            if (!formatIndex(x)) return false;
        return true;
    }
    bool u32s(std::vector<uint32_t> &v)
    {
        uint32_t n;
        if (!count(n, 4)) return false;
        v.resize(n);
        // The result can be passed over: count has already made sure that four bytes are there for
        // each element.
        for (uint32_t &x : v) u32(x);
        return true;
    }
    bool segment(Segment &s)
    {
        uint32_t n;
        if (!count(n, 12)) return false;
        s.alts.resize(n);
        for (Alt &a : s.alts) {
            uint32_t k;
            if (!count(k, 2)) return false;
            a.tok.resize(k);
            // The bytes are stored little endian, so here they are the tokens as memory holds
            // them. p may be at an odd address, which memcpy allows and a cast to Token pointers
            // would not.
            if constexpr (std::endian::native == std::endian::little) {
                // For an empty vector data() may be null, which memcpy does not accept even for a
                // length of zero.
                if (k) std::memcpy(a.tok.data(), p, size_t(k) * 2);
                p += size_t(k) * 2;
            } else {
                for (Token &t : a.tok) {
                    t = Token(p[0] | p[1] << 8);
                    p += 2;
                }
            }
            // Checked after the copy, on either path. With 3 classes tokenEnd is kClassBase + 3,
            // so kClassBase + 2 is the highest token accepted.
            for (Token t : a.tok)
                if (t >= tokenEnd) return fail("a token out of range");
            if (!u32(a.gapMin) || !u32(a.gapMax)) return false;
        }
        return true;
    }
    bool segments(std::vector<Segment> &v)
    {
        uint32_t n;
        if (!count(n, 4)) return false;
        v.resize(n);
        for (Segment &s : v)
            if (!segment(s)) return false;
        return true;
    }
    bool signature(Signature &s)
    {
        uint32_t n;
        // A sequence takes at least 5 bytes: its anchor byte and the count of its subsequences.
        if (!u32(s.id) || !count(n, 5)) return false;
        s.seqs.resize(n);
        for (ByteSeq &q : s.seqs) {
            uint8_t a;
            if (!u8(a)) return false;
            // Tested on the raw byte, before it becomes an Anchor. An enumerator placed after
            // Variable would be refused until this bound is moved.
            if (a > uint8_t(Anchor::Variable)) return fail("an unknown anchor");
            q.anchor = Anchor(a);
            uint32_t m;
            if (!count(m, 16)) return false;
            q.subs.resize(m);
            for (SubSeq &sub : q.subs)
                if (!u32(sub.minOff) || !u32(sub.maxOff) || !segments(sub.left) || !segment(sub.anchor) ||
                    !segments(sub.right))
                    return false;
        }
        return true;
    }
    bool signatures(std::vector<Signature> &v)
    {
        uint32_t n;
        // The least signature is 8 bytes, its id and a sequence count of zero.
        if (!count(n, 8)) return false;
        v.resize(n);
        for (Signature &s : v)
            if (!signature(s)) return false;
        return true;
    }
};

}  // namespace

// UnpackDb reads in exactly this order, so the two change together, and the last byte of kMagic
// with them. The order also matters to its checks: classes come before the signatures whose tokens
// are tested against them, and formats before the tables that hold format indexes.
std::string PackDb(const Db &db)
{
    std::string o(kMagic, sizeof kMagic);
    PutStr(o, db.binaryVersion);
    PutStr(o, db.binaryDate);
    PutStr(o, db.containerVersion);
    PutU32(o, uint32_t(db.classes.size()));
    for (const ByteClass &c : db.classes)
        for (uint64_t w : c.bits) PutU64(o, w);
    PutU32(o, uint32_t(db.formats.size()));
    for (const Format &f : db.formats) {
        PutU32(o, f.id);
        PutStr(o, f.puid);
        PutStr(o, f.name);
        PutStr(o, f.version);
        PutStr(o, f.mime);
        PutU32(o, uint32_t(f.extensions.size()));
        for (const std::string &e : f.extensions) PutStr(o, e);
        PutU32s(o, f.priorityOver);
    }
    PutU32(o, uint32_t(db.formatById.size()));
    for (auto *e : SortedEntries(db.formatById)) {
        PutU32(o, e->first);
        PutU32(o, e->second);
    }
    PutU32(o, uint32_t(db.formatByPuid.size()));
    for (auto *e : SortedEntries(db.formatByPuid)) {
        PutStr(o, e->first);
        PutU32(o, e->second);
    }
    PutSignatures(o, db.sigs);
    // This count repeats that of db.sigs; UnpackDb refuses the bytes when the two differ.
    PutU32(o, uint32_t(db.sigFormats.size()));
    for (const auto &v : db.sigFormats) PutU32s(o, v);
    PutU32(o, uint32_t(db.containers.size()));
    for (const ContainerSig &cs : db.containers) {
        PutU32(o, cs.id);
        PutU8(o, uint8_t(cs.type));
        PutStr(o, cs.description);
        PutU32(o, uint32_t(cs.files.size()));
        for (const ContainerFile &f : cs.files) {
            PutStr(o, f.path);
            PutSignatures(o, f.sigs);
        }
        PutU32s(o, cs.formats);
    }
    PutU32(o, uint32_t(db.trigger.size()));
    for (uint8_t t : db.trigger) PutU8(o, t);
    PutU32(o, uint32_t(db.byExtension.size()));
    for (auto *e : SortedEntries(db.byExtension)) {
        PutStr(o, e->first);
        PutU32s(o, e->second);
    }
    PutU32(o, uint32_t(db.beats.size()));
    for (const auto &v : db.beats) PutU32s(o, v);
    return o;
}

// err serves as the failure flag as well as the message, which is why it is cleared first and
// tested again near the end. On failure the partly filled Db is freed with its unique_ptr, and the
// caller sees only null.
std::unique_ptr<Db> UnpackDb(const char *data, size_t len, std::string &err)
{
    err.clear();
    // The length is tested first, so memcmp does not read past data shorter than the magic.
    if (len < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        err = "not packed signatures of this version";
        return nullptr;
    }
    auto db = std::make_unique<Db>();
    const auto *u = reinterpret_cast<const unsigned char *>(data);
    Cursor c{u + sizeof kMagic, u + len, err};
    uint32_t n = 0;
    if (!c.str(db->binaryVersion) || !c.str(db->binaryDate) || !c.str(db->containerVersion) || !c.count(n, 32))
        return nullptr;
    db->classes.resize(n);
    for (ByteClass &bc : db->classes)
        for (uint64_t &w : bc.bits) c.u64(w);
    // Must come before the next count, which overwrites n, and before the signatures, whose tokens
    // are checked against it.
    c.tokenEnd = kClassBase + n;
    // 28 bytes is a format with everything empty: the id, four string lengths and two counts,
    // seven numbers of four bytes.
    if (!c.count(n, 28)) return nullptr;
    db->formats.resize(n);
    for (Format &f : db->formats) {
        uint32_t e;
        if (!c.u32(f.id) || !c.str(f.puid) || !c.str(f.name) || !c.str(f.version) || !c.str(f.mime) || !c.count(e, 4))
            return nullptr;
        f.extensions.resize(e);
        for (std::string &s : f.extensions) c.str(s);
        // Read as plain numbers: c.formats is still 0 here, so formatIndexes would refuse any list
        // that is not empty.
        if (!c.u32s(f.priorityOver)) return nullptr;
    }
    // From here on format indexes can be checked; the tables that follow depend on it.
    c.formats = uint32_t(db->formats.size());
    if (!c.count(n, 8)) return nullptr;
    db->formatById.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t k, v;
        if (!c.u32(k) || !c.formatIndex(v)) return nullptr;
        // emplace leaves an existing entry alone, so of a repeated key the first value stays.
        db->formatById.emplace(k, v);
    }
    if (!c.count(n, 8)) return nullptr;
    db->formatByPuid.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::string k;
        uint32_t v;
        if (!c.str(k) || !c.formatIndex(v)) return nullptr;
        db->formatByPuid.emplace(std::move(k), v);
    }
    if (!c.signatures(db->sigs) || !c.count(n, 4)) return nullptr;
    // sigFormats runs parallel to sigs, entry i giving the formats of signature i, so the lengths
    // have to agree.
    if (n != db->sigs.size()) {
        err = "formats of signatures that are not there";
        return nullptr;
    }
    db->sigFormats.resize(n);
    for (auto &v : db->sigFormats)
        if (!c.formatIndexes(v)) return nullptr;
    // 17 bytes is the least container: id 4, type 1, description length 4, file count 4 and format
    // count 4.
    if (!c.count(n, 17)) return nullptr;
    db->containers.resize(n);
    for (ContainerSig &cs : db->containers) {
        uint8_t t;
        uint32_t files;
        if (!c.u32(cs.id) || !c.u8(t) || !c.str(cs.description) || !c.count(files, 8)) return nullptr;
        // As with the anchor, the raw byte is tested before the cast, against the highest
        // enumerator value accepted.
        if (t > uint8_t(ContainerType::Zip)) {
            c.fail("an unknown container type");
            return nullptr;
        }
        cs.type = ContainerType(t);
        cs.files.resize(files);
        for (ContainerFile &f : cs.files)
            if (!c.str(f.path) || !c.signatures(f.sigs)) return nullptr;
        if (!c.formatIndexes(cs.formats)) return nullptr;
    }
    if (!c.count(n, 1)) return nullptr;
    db->trigger.resize(n);
    for (uint8_t &t : db->trigger) c.u8(t);
    if (!c.count(n, 8)) return nullptr;
    db->byExtension.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::string k;
        // The key is read before it is moved from, since || evaluates from left to right. A
        // repeated key reads into the same list again, so here the last one stays, unlike in the
        // two maps above.
        if (!c.str(k) || !c.formatIndexes(db->byExtension[std::move(k)])) return nullptr;
    }
    if (!c.count(n, 4)) return nullptr;
    db->beats.resize(n);
    for (auto &v : db->beats)
        if (!c.formatIndexes(v)) return nullptr;
    // Catches a failure left behind by a read whose result was passed over.
    if (!err.empty()) return nullptr;
    if (c.p != c.end) {
        err = "bytes after the signatures";
        return nullptr;
    }
    // trigger and beats have one entry for each format, so a valid format index is also a valid
    // index into both.
    if (db->trigger.size() != db->formats.size() || db->beats.size() != db->formats.size()) {
        err = "per-format tables of another length";
        return nullptr;
    }
    return db;
}

}  // namespace pronom

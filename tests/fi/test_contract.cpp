// What every recogniser owes the table walk, asked of all of them from one table: it reads
// from where its row leaves the stream whatever the stream did before, a read that fails
// gives no match, damaged and noisy files give one of its own answers or none, and no answer
// depends on the file identified before.  Each row names a recogniser by its number, the file
// IDs it may answer and one file it claims; the family tests keep what is particular to each
// format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "family_files.h"
#include "fi_int.h"
#include "memfile.h"
#include "ole2_fixture.h"
#include "vykut.h"

using namespace vytest;
namespace fam = vytest::family;

namespace {

// What sets a recogniser apart from the plain case, where the contract allows it.
enum Trait : unsigned {
    kStorage = 1,  // its file is a compound file, opened through the host's memory handle
    // A file cut short may still be one of its kind (start lines alone are an IGES file, a
    // WordStar document's last line needs no line end, a missing byte of the EPS preview
    // offset counts as FF): a failed read, which is end of data to a recogniser, may keep
    // the answer that the file cut short there gives.
    kWholeWhenCutShort = 2,
    // It reads one block and judges the bytes the read delivered, error or not.
    kJudgesWhatAFailedReadDelivered = 4,
};

struct Contract {
    uint16_t number;
    std::vector<FileId> ids;  // every file ID it may answer, its own number among them
    Bytes (*file)();          // a file it claims
    unsigned traits = 0;
    // Where the row's pattern leaves the stream for the call: only FIGenericWKS is called
    // after bytes its row has read, and reads on from there.
    uint32_t entry = 0;
    bool has(Trait t) const { return (traits & t) != 0; }
};

Bytes ZipAtFirstPlace()
{
    // The local header where the shorter stub ends: the first place looked at, and the only
    // one this file has.
    Bytes b = fam::archive::Stub(12788);
    fam::archive::PutText(b, 12784, "PK\x03\x04");
    return b;
}

const unsigned char kNoClassId[16] = {};

const Contract kContracts[] = {
    {1003, {1003}, [] { return fam::wordstar::times(4, fam::wordstar::kGood); }, kWholeWhenCutShort},
    {1007, {1006, 1007, 1039}, [] { return fam::multimate::Doc(); }},
    {1010, {1010}, [] { return fam::smart::SmartWord(fam::smart::smart(2, 0, 0xFFFF), 32, 1); }},
    {1018, {1018}, [] { return fam::smart::chain({16, 16, 16, 16}); }},
    {1019, {1019}, [] { return bytes("\x1b[1$K\r\n"); }},
    {1020, {1020, 1024}, [] { return fam::volkswriter::document(0); }},
    {1021, {1021}, [] { return fam::dbase::DxFile(400, 130, "|N@|O"); }},
    {1023, {1023, 1035}, [] { return fam::wp42::kSixC7; }},
    {1025, {1025}, [] { return fam::smart::iwp(fam::smart::Hdr(1, {1})); }},
    {1034, {1022, 1033, 1034}, [] { return fam::xywrite::kControl + bytes(" text ") + fam::xywrite::kControl; }},
    {1041, {1041}, [] { return fam::multimate::note(130, {{99, 456, 0}}, {0}); }},
    {1057, {1056, 1057}, [] { return fam::amipro::header("4"); }},
    {1077, {1077}, [] { return fam::dbase::DxFile(400, 128, "|N@|O"); }},
    {1101, {1101}, [] { return bytes("<HTML>\r\n<BODY>"); }},
    {1132, {1132}, [] { return bytes("From: alice@example.org\r\nTo: bob@example.org\r\n\r\nHello\r\n"); }},
    {1141, {1141}, [] { return bytes("BEGIN:VCARD\r\nVERSION:3.0\r\n"); }},
    {1201, {1201, 1202}, [] { return fam::dbase::Dbf(fam::dbase::DbfHeader{}); }},
    {1206, {1206, 1207, 1217}, [] { return fam::paradox::paradox(fam::paradox::PxHeader{}); }},
    {1210, {1210}, [] { return fam::rbase::chain(40, 100, 41); }},
    {1212, {1212}, [] { return fam::rbase::File1(1009, true, false); }},
    {1213, {1213}, [] { return fam::rbase::File3(1536, 492); }},
    {1416, {1416}, [] { return fam::paradox::wks({{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}}); }, 0, 4},
    {1504, {1504}, [] { return fam::postscript::EpsHeader(0x1234, 500); }, kWholeWhenCutShort},
    {1505, {1505}, [] {
         using namespace fam::fax;
         return LsbFirst(pack(lines(kBlankLine, 2) + lines(kTextLine, 40)));
     }},
    {1515, {1515, 1516}, [] { return fam::icon::IconFile(1, 22, fam::icon::kBitmapHeader); }},
    {1518, {1518}, [] { return fam::icon::macPaint(fam::icon::times(11, fam::icon::kBlankLine)); }},
    {1528, {1528}, [] { return fam::cgm::BeginMetafile() + fam::cgm::version(0, 1); }},
    {1538, {1538, 1543, 1082, 1126, 1433, 1555, 1424}, [] {
         return MakeOle2(kNoClassId, {{"Contents", {1, 2}}, {"WordDocument", {0xEC, 0xA5, 0xC1, 0x00, 0x55}}});
     }, kStorage},
    {1544, {1544}, [] { return bytes("  0\r\nSECTION\r\n  2\r\nHEADER\r\n"); }},
    {1569, {1569}, [] {
         using fam::cad::Igs;
         return Igs('S', 1) + Igs('S', 2) + Igs('G', 1) + Igs('G', 2);
     }, kWholeWhenCutShort},
    {1570, {1570}, [] {
         using namespace fam::icon;
         return rec(0, 0x01, 6) + kGroup1 + kGroup4 + kTail;
     }},
    {1571, {1571}, [] { return bytes(fam::xwindow::kFormA); }},
    {1572, {1572}, [] { return bytes(fam::xwindow::kPixmap); }},
    {1575, {1575}, [] { return fam::xwindow::Xwd(7, 2, 24, 32, 4); }},
    {1580, {1580}, [] { return bytes("%!PS-Adobe-3.0\n%%Title: x\n"); }},
    {1705, {1705}, [] { return fam::quicktime::Atom("mdat", 40) + fam::quicktime::Atom("moov", 24); }},
    {1803, {1803}, ZipAtFirstPlace},
    {1807, {1807}, [] { return fam::archive::SignedBlock(fam::archive::TarBlock()); }},
    {1814, {1814}, [] { return fam::archive::Stub(1000) + fam::archive::LzhHeader("-lh5-", 1); },
     kJudgesWhatAFailedReadDelivered},
};

std::string Label(const Contract &c)
{
    char name[64] = "";
    FIGetIDString(c.number, name, sizeof name);
    return "recogniser " + std::to_string(c.number) + " (" + name + ")";
}

bool MayAnswer(const Contract &c, FileId id)
{
    return id == 0 || std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
}

// ---- a handle that fails a chosen read ---------------------------------------------------

// Counts the reads of a handle and of the streams opened through it, once armed.
struct ReadLog {
    uint32_t maxRead = 0;  // when non-zero, the file delivers at most this many bytes a read
    bool armed = false;
    size_t failAt = 0;  // 1-based number of the first read that fails, and every one after it; 0: none
    bool failedReadDelivers = false;  // a failed read still fills the buffer, as some hosts' do
    std::vector<uint32_t> at;         // where each read began
    std::vector<uint32_t> delivered;  // and how many bytes it delivered
};

// Wraps a handle: forwards every operation, and from the chosen read on fails every read with
// nothing delivered, as a device that went away does.  Streams opened through it are wrapped
// alike and share its log.
struct Faulty {
    IOHandleRec rec;
    IOHandle inner;
    ReadLog *log;
    bool ownsInner;

    static Faulty *of(IOHandle h) { return reinterpret_cast<Faulty *>(h); }
    static IOERR close(IOHandle h)
    {
        Faulty *f = of(h);
        IOERR e = f->ownsInner ? f->inner->procs->close(f->inner) : IOERR_OK;
        if (f->ownsInner) delete f;
        return e;
    }
    static IOERR read(IOHandle h, void *dst, uint32_t size, uint32_t *count)
    {
        Faulty *f = of(h);
        ReadLog &log = *f->log;
        if (!log.armed) return f->inner->procs->read(f->inner, dst, size, count);
        uint32_t here = 0;
        (void)f->inner->procs->tell(f->inner, &here);
        log.at.push_back(here);
        if (log.failAt && log.delivered.size() + 1 >= log.failAt) {
            *count = 0;
            if (log.failedReadDelivers) (void)f->inner->procs->read(f->inner, dst, size, count);
            log.delivered.push_back(0);
            return IOERR_READ;
        }
        IOERR e = f->inner->procs->read(f->inner, dst, size, count);
        log.delivered.push_back(*count);
        return e;
    }
    static IOERR write(IOHandle h, const void *src, uint32_t size, uint32_t *count)
    {
        return of(h)->inner->procs->write(of(h)->inner, src, size, count);
    }
    static IOERR seek(IOHandle h, uint16_t origin, int32_t offset)
    {
        return of(h)->inner->procs->seek(of(h)->inner, origin, offset);
    }
    static IOERR tell(IOHandle h, uint32_t *pos) { return of(h)->inner->procs->tell(of(h)->inner, pos); }
    static IOERR getinfo(IOHandle h, uint32_t sel, void *out)
    {
        return of(h)->inner->procs->getinfo(of(h)->inner, sel, out);
    }
    static IOERR open(IOHandle *out, uint32_t type, const void *spec, uint32_t flags)
    {
        *out = nullptr;
        if (type != IOTYPE_SUBSTREAM || !spec) return IOERR_NOTSUPPORTED;
        IOSpecSubStream sub = *static_cast<const IOSpecSubStream *>(spec);
        Faulty *parent = of(sub.parent);
        sub.parent = parent->inner;
        IOHandle inner = nullptr;
        IOERR e = parent->inner->procs->open(&inner, type, &sub, flags);
        if (e != IOERR_OK || !inner) return e;
        *out = &(new Faulty{{&kProcs}, inner, parent->log, true})->rec;
        return IOERR_OK;
    }
    static constexpr IOHandleProcs kProcs = {close, read, write, seek, tell, getinfo, open};
};

// Runs the recogniser on the bytes: prepares the stream (by default a fresh one), puts it
// where the row leaves it, arms the log and calls.
FileId run(const Contract &c, const Bytes &data, ReadLog &log,
           const std::function<void(VwCharStream *)> &before = {})
{
    MemFile mem(data);
    mem.maxRead = log.maxRead;
    IOHandle inner = mem.handle();
    IOSpecMemory spec = {data.data(), data.size(), "file"};
    if (c.has(kStorage) && IOOpen(&inner, IOTYPE_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) {
        ADD_FAILURE() << Label(c) << ": the host cannot open the file";
        return 0;
    }
    Faulty handle{{&Faulty::kProcs}, inner, &log, false};
    VwCharStream *s = VwBlockToChar(&handle.rec);
    if (!s) {
        ADD_FAILURE() << "no memory for a stream";
        if (c.has(kStorage)) inner->procs->close(inner);
        return 0;
    }
    if (before) before(s);
    if (c.entry) {
        EXPECT_EQ(VwCharSeek(s, int32_t(c.entry), 0), 0);
    }
    log.armed = true;
    FileId id = FIFindRecogniser(c.number)(s);
    log.armed = false;
    VwCharToBlock(s);
    if (c.has(kStorage)) inner->procs->close(inner);
    return id;
}

FileId run(const Contract &c, const Bytes &data)
{
    ReadLog log;
    return run(c, data, log);
}

// ---- damage ------------------------------------------------------------------------------

struct Rng {
    uint32_t x;
    uint32_t next() { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; }
    size_t below(size_t n) { return n ? next() % n : 0; }
};

// The fixture cut short at every length near its start and at a spread of lengths after,
// then copies damaged at random: bits flipped, a field set to an extreme, a run of noise, a
// byte removed, the file grown; and noise made of the fixture's own bytes.
std::vector<Bytes> damaged(const Bytes &good, uint32_t seed)
{
    std::vector<Bytes> out;
    for (size_t n = 0; n < good.size(); n += n < 160 ? 1 : 1 + good.size() / 97) out.push_back(Head(good, n));
    Rng r{seed};
    for (int i = 0; i < 400; ++i) {
        Bytes b = good;
        const size_t near = std::min<size_t>(b.size(), 1200);
        switch (r.below(6)) {
        case 0:
            for (size_t k = 0, n = 1 + r.below(4); k < n && near; ++k) b[r.below(near)] ^= uint8_t(1u << r.below(8));
            break;
        case 1: {
            static const uint32_t extremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u,
                                                0xFFFFFFFFu};
            const uint32_t v = extremes[r.below(std::size(extremes))];
            const size_t at = r.below(near + 1);
            if (b.size() < at + 4) b.resize(at + 4);
            const bool big = r.below(2);
            for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (big ? 24 - 8 * k : 8 * k));
            break;
        }
        case 2: {
            const size_t at = r.below(near + 1), n = 1 + r.below(48);
            if (b.size() < at + n) b.resize(at + n);
            for (size_t k = 0; k < n; ++k) b[at + k] = uint8_t(r.next());
            break;
        }
        case 3:
            if (!b.empty()) b.erase(b.begin() + long(r.below(b.size())));
            break;
        case 4:
            b.resize(b.size() + 1 + r.below(3000), uint8_t(r.below(2) ? 0 : r.below(256)));
            break;
        default: {
            Bytes noise(r.below(3000));
            for (auto &x : noise) x = good.empty() || r.below(2) ? uint8_t(r.next()) : good[r.below(good.size())];
            b = noise;
        }
        }
        out.push_back(b);
    }
    return out;
}

}  // namespace

// Every recogniser the dispatch knows has a row, and every row names a recogniser; the
// answers a row allows all have names.
TEST(RecogniserContract, OneRowPerRecogniser)
{
    std::set<uint16_t> rows;
    for (const Contract &c : kContracts) {
        EXPECT_TRUE(rows.insert(c.number).second) << c.number << " has two rows";
        EXPECT_NE(FIFindRecogniser(c.number), nullptr) << c.number << " is no recogniser number";
        EXPECT_TRUE(std::find(c.ids.begin(), c.ids.end(), c.number) != c.ids.end())
            << c.number << ": a recogniser's number is one of its answers";
        for (FileId id : c.ids) {
            char name[256];
            EXPECT_EQ(UTGetString(id + UT_FILEID_STRING_BASE, name, sizeof name, 0), 0) << id << " has no name";
            EXPECT_GT(std::strlen(name), 3u) << id;
            EXPECT_EQ(std::strstr(name, "File ID"), nullptr) << id;
            const char *mime = UTGetMimeType(id);
            EXPECT_TRUE(!mime || std::strchr(mime, '/')) << id << ": " << mime;
        }
    }
    size_t known = 0;
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
        if (!FIFindRecogniser(uint16_t(n))) continue;
        ++known;
        EXPECT_EQ(rows.count(uint16_t(n)), 1u) << "recogniser " << n << " has no row in the contract table";
    }
    EXPECT_EQ(known, FIRecogniserCount);
    EXPECT_EQ(rows.size(), FIRecogniserCount);
}

TEST(RecogniserContract, ClaimsItsFixture)
{
    for (const Contract &c : kContracts) {
        const FileId id = run(c, c.file());
        EXPECT_NE(id, 0) << Label(c);
        EXPECT_TRUE(MayAnswer(c, id)) << Label(c) << " answered " << id;
    }
}

// The stream left wherever earlier rows left it: inside or at the end of its buffer, past the
// end of the file, at end of data after a read; the answer stays the same.
TEST(RecogniserContract, StartsWhereItsRowLeavesTheStream)
{
    for (const Contract &c : kContracts) {
        const Bytes data = c.file();
        const FileId want = run(c, data);
        const size_t size = data.size();
        for (size_t at : {size_t(1), size_t(13), size / 2, size - 1, size, size + 100, size_t(2047), size_t(2048),
                          size_t(3001), size_t(70000)}) {
            for (int reads : {0, 1, 3}) {
                ReadLog log;
                const FileId got = run(c, data, log, [&](VwCharStream *s) {
                    ASSERT_EQ(VwCharSeek(s, int32_t(at), 0), 0);
                    for (int i = 0; i < reads; ++i) (void)vxgetc(s);
                });
                EXPECT_EQ(got, want) << Label(c) << ", stream at " << at << " after " << reads << " bytes read";
            }
        }
        ReadLog log;
        const FileId got = run(c, data, log, [](VwCharStream *s) { while (vxgetc(s) != -1) {} });
        EXPECT_EQ(got, want) << Label(c) << ", stream at end of data";
    }
}

// Every read the fixture needs, failed with every read after it, as a device that went away
// fails, whether the failed reads deliver nothing or their bytes as well: no match, unless
// the reads that fail would only have found end of data.  The reads are those of whole reads
// and, where the recogniser reads through the stream and so takes the same answer from them,
// of reads of 7 bytes, which put the failure inside the file.  Only a format whose files may
// end anywhere keeps the answer that the file cut short where the failed read began gives.
TEST(RecogniserContract, AFailedReadIsNoMatch)
{
    for (const Contract &c : kContracts) {
        const Bytes data = c.file();
        const FileId whole = run(c, data);
        for (uint32_t maxRead : {0u, 7u}) {
            if (maxRead && c.has(kStorage)) continue;
            ReadLog clean;
            clean.maxRead = maxRead;
            if (run(c, data, clean) != whole) continue;  // judges a block by what one read delivers
            ASSERT_FALSE(clean.delivered.empty()) << Label(c) << " read nothing";
            for (size_t k = 1; k <= clean.delivered.size(); ++k) {
                bool missed = false;  // a failed read takes bytes away, not just end of data
                for (size_t j = k - 1; j < clean.delivered.size(); ++j) missed |= clean.delivered[j] > 0;
                FileId cut = missed ? 0 : whole;
                if (missed && c.has(kWholeWhenCutShort)) {
                    ReadLog shorter;
                    shorter.maxRead = maxRead;
                    cut = run(c, Head(data, std::min<size_t>(clean.at[k - 1], data.size())), shorter);
                }
                for (bool delivers : {false, true}) {
                    ReadLog log;
                    log.maxRead = maxRead;
                    log.failAt = k;
                    log.failedReadDelivers = delivers;
                    const FileId got = run(c, data, log);
                    if (delivers && c.has(kJudgesWhatAFailedReadDelivered)) {
                        EXPECT_EQ(got, whole) << Label(c) << ": read " << k << " fails but delivers its bytes";
                        continue;
                    }
                    EXPECT_TRUE(got == 0 || got == cut)
                        << Label(c) << ": from read " << k << " of " << clean.delivered.size() << " (at "
                        << clean.at[k - 1] << (maxRead ? ", reads of 7 bytes" : "") << ") every read fails"
                        << (delivers ? " though it delivers its bytes" : "") << ", and it answered " << got;
                }
            }
        }
    }
}

// Damaged and noisy copies of the fixture give one of the recogniser's own answers or none,
// and the same one whatever the calling thread's scratch buffer and the table walk held
// before: zeros, ones, the bytes of the whole fixture, a long text file.
TEST(RecogniserContract, DamageGivesItsOwnAnswerWhateverCameBefore)
{
    const std::vector<std::pair<const char *, std::function<void(const Contract &, const Bytes &)>>> before = {
        {"a buffer of 00", [](const Contract &, const Bytes &) { std::memset(gFaxBuf, 0x00, FI_FAXBUF_SIZE); }},
        {"a buffer of FF", [](const Contract &, const Bytes &) { std::memset(gFaxBuf, 0xFF, FI_FAXBUF_SIZE); }},
        {"the whole fixture", [](const Contract &c, const Bytes &good) { (void)run(c, good); }},
        {"a long text file", [](const Contract &, const Bytes &) { (void)identify(StaleText()); }},
    };
    for (const Contract &c : kContracts) {
        const Bytes good = c.file();
        int wrong = 0;
        for (const Bytes &b : damaged(good, 0x9E3779B9u ^ c.number)) {
            before[0].second(c, good);
            const FileId first = run(c, b);
            if (!MayAnswer(c, first)) {
                ADD_FAILURE() << Label(c) << " answered " << first << " for a damaged file of " << b.size() << " bytes";
                if (++wrong == 5) break;
            }
            for (size_t i = 1; i < before.size(); ++i) {
                before[i].second(c, good);
                const FileId again = run(c, b);
                if (again != first) {
                    ADD_FAILURE() << Label(c) << " answered " << again << " after " << before[i].first << " but "
                                  << first << " after " << before[0].first << ", file of " << b.size() << " bytes";
                    if (++wrong == 5) break;
                }
            }
            if (wrong >= 5) break;
        }
    }
}

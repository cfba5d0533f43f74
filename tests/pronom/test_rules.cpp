// What is reported: priorities, extensions, containers and the shipped signatures on real files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#ifdef VYFI_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include "cfb_build.h"
#include "pr_container.h"
#include "pr_index.h"
#include "pronom_support.h"
#include "vykpronom.h"

using namespace prtest;

namespace {

// A signature ID matching the bytes hex at offset 0.
std::string SigAtStart(int id, const char *hex)
{
    return "<InternalSignature ID=\"" + std::to_string(id) +
           "\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" "
           "SubSeqMaxOffset=\"0\"><Sequence>" + hex + "</Sequence></SubSequence></ByteSequence></InternalSignature>\n";
}

// A signature ID matching "K" at offset 0.
std::string SigK(int id) { return SigAtStart(id, "4B"); }

// A container signature file of one signature of the given type (77, format t/9) of the given
// File elements, opened for format t/1.
std::string OneContainer(const char *type, const std::string &files)
{
    return std::string("<ContainerSignatureMapping schemaVersion=\"1.0\" signatureVersion=\"9\"><ContainerSignatures>"
                       "<ContainerSignature Id=\"77\" ContainerType=\"") +
           type + "\"><Description>one</Description><Files>" + files +
           "</Files></ContainerSignature></ContainerSignatures>"
           "<FileFormatMappings><FileFormatMapping signatureId=\"77\" Puid=\"t/9\"/></FileFormatMappings>"
           "<TriggerPuids><TriggerPuid ContainerType=\"" + type + "\" Puid=\"t/1\"/></TriggerPuids></ContainerSignatureMapping>";
}

std::string Prio(int over) { return "<HasPriorityOverFileFormatID>" + std::to_string(over) + "</HasPriorityOverFileFormatID>"; }
std::string Ext(const char *e) { return std::string("<Extension>") + e + "</Extension>"; }

// A container's file at path whose bytes a signature finds by hex at their start.
std::string FileWithSig(const std::string &path, const char *hex)
{
    return "<File><Path>" + path + "</Path><BinarySignatures><InternalSignatureCollection>" + SigAtStart(1, hex) +
           "</InternalSignatureCollection></BinarySignatures></File>";
}

// Signatures in which t/1 is a compound file and con, a container of t/1, gives t/9.
auto Ole2Db(const std::string &con)
{
    return Load(BinaryFile(SigAtStart(1, "D0CF11E0A1B11AE1"), format(1, "", 1) + format(9)), con);
}

std::set<std::string> Shipped(const std::string &bytes, const char *name)
{
    FIPronomResult r{};
    r.size = sizeof r;
    IOSpecMemory spec{bytes.data(), bytes.size(), name};
    IOHandle h = nullptr;
    std::set<std::string> out;
    if (IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) return {"open failed"};
    if (FIPronomIdHandle(h, nullptr, &r) != IOERR_OK) out.insert("error");
    h->procs->close(h);
    for (uint32_t i = 0; i < r.count; ++i)
        out.insert(std::string(r.matches[i].basis == FI_PRONOM_BASIS_EXTENSION ? "!" : "") + r.matches[i].puid);
    return out;
}

std::string Str(const cfbtest::Bytes &b) { return std::string(b.begin(), b.end()); }

// A CompObj stream as Word writes it: a header, then the class's user type and its program id
// preceded by its length, past offset 40.
std::string compObj(const std::string &progId)
{
    std::string s(28, '\0');
    s[0] = 1;
    s[2] = '\xFE';
    s[3] = '\xFF';
    std::string user = progId == "Word.Document.6" ? "Microsoft Word 6.0-Dokument" : "Microsoft Word-Dokument";
    s += std::string(1, char(user.size() + 1)) + std::string(3, '\0') + user + '\0';
    std::string clip = "MSWordDoc";
    s += std::string(1, char(clip.size() + 1)) + std::string(3, '\0') + clip + '\0';
    s += std::string(1, char(progId.size() + 1)) + std::string(3, '\0') + progId + '\0';
    return s + std::string(16, '\0');
}

cfbtest::Bytes bytes(const std::string &s) { return cfbtest::Bytes(s.begin(), s.end()); }

// The start of a WordDocument stream: its magic, and flags clear (no template, no password).
std::string Fib() { return std::string("\xEC\xA5\xC1\x00", 4) + std::string(600, '\0'); }

}  // namespace

// A format another matching format has priority over is not reported; only the direct entries
// count (A over B and B over C says nothing of A over C).
TEST(PronomRules, PrioritiesAreTheDirectEntries)
{
    const std::string sigQ = "<InternalSignature ID=\"2\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" "
                             "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>51</Sequence></SubSequence>"
                             "</ByteSequence></InternalSignature>";
    auto db = Load(BinaryFile(SigK(1) + sigQ + SigK(3), format(1, Prio(2), 1) + format(2, Prio(3), 2) + format(3, "", 3)));
    ASSERT_TRUE(db);
    EXPECT_EQ(Puids(*db, "K"), (std::set<std::string>{"t/1", "t/3"}));
    auto db2 = Load(BinaryFile(SigK(1) + SigK(2), format(1, Prio(2), 1) + format(2, "", 2)));
    EXPECT_EQ(Puids(*db2, "K"), (std::set<std::string>{"t/1"}));
    // Without priorities both stand, and the answer says several match.
    auto db3 = Load(BinaryFile(SigK(1) + SigK(2), format(1, "", 1) + format(2, "", 2)));
    pronom::Outcome o;
    EXPECT_EQ(Puids(*db3, "K", nullptr, &o), (std::set<std::string>{"t/1", "t/2"}));
    EXPECT_TRUE(o.warnings & pronom::kWarnSeveral);
}

// The extension answers only where no signature matches, and is marked; a signature match with
// another format's extension keeps its answer and is warned about.
// Many formats matching one file, with priorities in cycles, over themselves, given twice and
// from formats that do not match: a format stands unless another matching format has priority
// over it (more formats than the few a file usually gets, which are looked up differently).
TEST(PronomRules, PrioritiesAmongManyMatchingFormats)
{
    const int n = 300;
    uint32_t seed = 12345;
    auto rnd = [&seed](int m) { return int((seed = seed * 1103515245u + 12345u) >> 16) % m; };
    std::vector<std::vector<int>> over(n + 1);
    std::vector<bool> matches(n + 1);
    std::string sigs, formats;
    for (int id = 1; id <= n; ++id) {
        matches[id] = rnd(5) != 0;
        sigs += SigAtStart(id, matches[id] ? "4B" : "51");
        for (int k = rnd(4); k > 0; --k) over[id].push_back(rnd(5) == 0 ? id : 1 + rnd(n));
        if (!over[id].empty() && rnd(3) == 0) over[id].push_back(over[id][0]);
        std::string more;
        for (int o : over[id]) more += Prio(o);
        formats += format(id, more, id);
    }
    std::set<std::string> expected;
    for (int id = 1; id <= n; ++id) {
        bool beaten = false;
        for (int by = 1; by <= n; ++by)
            if (by != id && matches[by] && std::find(over[by].begin(), over[by].end(), id) != over[by].end())
                beaten = true;
        if (matches[id] && !beaten) expected.insert("t/" + std::to_string(id));
    }
    auto db = Load(BinaryFile(sigs, formats));
    ASSERT_TRUE(db);
    EXPECT_EQ(Puids(*db, "K"), expected);
}

// A signature, an extension or a container mapping given twice for one format counts once,
// beside another format given the same.
TEST(PronomRules, EntriesGivenTwiceCountOnce)
{
    const std::string sig1 = "<InternalSignatureID>1</InternalSignatureID>";
    const std::string con =
        "<ContainerSignatureMapping signatureVersion=\"9\"><ContainerSignatures><ContainerSignature Id=\"77\" "
        "ContainerType=\"ZIP\"><Files><File><Path>a</Path></File></Files></ContainerSignature></ContainerSignatures>"
        "<FileFormatMappings><FileFormatMapping signatureId=\"77\" Puid=\"t/2\"/><FileFormatMapping signatureId=\"77\" "
        "Puid=\"t/1\"/><FileFormatMapping signatureId=\"77\" Puid=\"t/2\"/></FileFormatMappings></ContainerSignatureMapping>";
    std::string err;
    auto db = Load(BinaryFile(SigK(1), format(1, sig1 + Ext("k") + Ext("K") + Ext("k"), 1) + format(2, Ext("k"), 1)), con,
                   &err);
    ASSERT_TRUE(db) << err;
    EXPECT_EQ(db->sigFormats[0], (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(db->byExtension["k"], (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(db->containers.size(), 1u);
    EXPECT_EQ(db->containers[0].formats, (std::vector<uint32_t>{1, 0}));
    pronom::Outcome o;
    EXPECT_EQ(Puids(*db, "K", nullptr, &o), (std::set<std::string>{"t/1", "t/2"}));
    EXPECT_EQ(o.found.size(), 2u);
    EXPECT_EQ(Puids(*db, "x", "a.k", &o), (std::set<std::string>{"!t/1", "!t/2"}));
    EXPECT_EQ(o.found.size(), 2u);
}

TEST(PronomRules, ExtensionOnlyWhenNothingMatches)
{
    auto db = Load(BinaryFile(SigK(1), format(1, Ext("kay"), 1) + format(2, Ext("txt") + Ext("kay"))));
    ASSERT_TRUE(db);
    pronom::Outcome o;
    EXPECT_EQ(Puids(*db, "nothing", "a.TXT", &o), (std::set<std::string>{"!t/2"}));
    EXPECT_EQ(o.found.at(0).warnings, pronom::kWarnExtensionOnly);
    EXPECT_EQ(Puids(*db, "K", "a.kay", &o), (std::set<std::string>{"t/1"}));
    EXPECT_EQ(o.warnings, 0u);
    EXPECT_EQ(Puids(*db, "K", "a.txt", &o), (std::set<std::string>{"t/1"}));
    EXPECT_EQ(o.found.at(0).warnings, pronom::kWarnExtensionMismatch);
    EXPECT_EQ(Puids(*db, "nothing", "a.zzz"), (std::set<std::string>{}));
}

// OLE2 containers: the stream named without its leading control character (CompObj for
// \001CompObj), the signature inside it, and the generic answer when the stream says nothing.
TEST(PronomContainers, Ole2WordGenerations)
{
    using cfbtest::GsfItem;
    const std::string word = Str(cfbtest::GsfWrite({{"WordDocument", bytes(Fib())},
                                                    {"\001CompObj", bytes(compObj("Word.Document.8"))}}));
    EXPECT_EQ(Shipped(word, "a.doc"), (std::set<std::string>{"fmt/40"}));
    const std::string word6 = Str(cfbtest::GsfWrite({{"WordDocument", bytes(Fib())},
                                                     {"\001CompObj", bytes(compObj("Word.Document.6"))}}));
    EXPECT_EQ(Shipped(word6, "a.doc"), (std::set<std::string>{"fmt/39"}));
    const std::string generic = Str(cfbtest::GsfWrite({{"WordDocument", bytes(Fib())}}));
    EXPECT_EQ(Shipped(generic, "a.doc"), (std::set<std::string>{"fmt/609"}));
    // A storage no container signature describes keeps its binary answer, OLE2 itself.
    const std::string other = Str(cfbtest::GsfWrite({{"Nothing", bytes("x")}}));
    EXPECT_EQ(Shipped(other, nullptr), (std::set<std::string>{"fmt/111"}));
}

// Streams inside nested storages are found by path.
TEST(PronomContainers, Ole2StreamByPathInANestedStorage)
{
    const std::string con = OneContainer("OLE2", FileWithSig("Sub/inner", "'deep'"));
    auto db = Ole2Db(con);
    ASSERT_TRUE(db);
    pronom::Outcome o;
    EXPECT_EQ(Puids(*db, Str(cfbtest::GsfWrite({{"Sub", bytes("deep"), true}})), nullptr, &o),
              (std::set<std::string>{"t/9"}));
    ASSERT_EQ(o.found.size(), 1u);
    EXPECT_EQ(o.found[0].members, std::vector<std::string>{"Sub/inner"});
    EXPECT_EQ(Puids(*db, Str(cfbtest::GsfWrite({{"Sub", bytes("shallow"), true}}))), (std::set<std::string>{"t/1"}));
    EXPECT_EQ(Puids(*db, Str(cfbtest::GsfWrite({{"inner", bytes("deep")}}))), (std::set<std::string>{"t/1"}));
}

namespace {

// A storage whose one stream, "deep", carries the given name (as UTF-16 units), built byte by
// byte so that the name's slots and length field can be set apart.
cfbtest::File OneStreamNamed(const std::u16string &name)
{
    std::vector<cfbtest::Entry> e(2);
    e[0].type = cfbtest::kRoot;
    e[0].child = 1;
    e[1].name = name;
    e[1].data = bytes("deep");
    return cfbtest::build(e);
}

// Whether a container signature of path finds the stream "deep" in the storage.
bool FindsStream(const cfbtest::File &f, const std::string &path)
{
    const std::string con = OneContainer("OLE2", FileWithSig(path, "'deep'"));
    auto db = Ole2Db(con);
    return db && Puids(*db, Str(f.bytes)) == std::set<std::string>{"t/9"};
}

}  // namespace

// Stream names are UTF-16: a character outside the first plane is a surrogate pair, written
// in a path as its own UTF-8 sequence; an unpaired surrogate reads as U+FFFD.
TEST(PronomContainers, Ole2StreamNamesAreUtf16)
{
    struct Case {
        std::u16string name;
        std::string path;
        bool found;
    } cases[] = {
        {u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b", true},
        {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9", true},
        {std::u16string(u"a") + char16_t(0xD83D) + u"b", "a\xEF\xBF\xBD" "b", true},
        {std::u16string(u"a") + char16_t(0xDE00), "a\xEF\xBF\xBD", true},
        {u"a\U0001F600b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b", false},
    };
    for (const Case &c : cases) EXPECT_EQ(FindsStream(OneStreamNamed(c.name), c.path), c.found) << c.path;
}

// The name-length field counts the terminating NUL: a length of 2n bytes is n - 1 units,
// whatever the slot after them holds, and one past the 64-byte field ends at the NUL.
TEST(PronomContainers, Ole2NameLengthCountsItsTerminator)
{
    struct Case {
        const char *what;
        uint16_t length;
        std::string path;
        bool found;
    } cases[] = {
        {"as written", 10, "Book", true},
        {"as written, with a character where its NUL belongs", 10, "BookX", false},
        {"one unit short", 8, "Boo", true},
        {"one unit short", 8, "Book", false},
        {"far too long", 0xFFFF, "BookX", true},
        {"none", 0, "Book", false},
    };
    for (const Case &c : cases) {
        cfbtest::File f = OneStreamNamed(u"Book");
        f.put16(f.entryAt(1) + 2 * 4, u'X');  // the NUL's slot
        f.put16(f.entryAt(1) + 0x40, c.length);
        EXPECT_EQ(FindsStream(f, c.path), c.found) << c.what << ": " << c.path;
    }
}

// The mini-stream cutoff is 4,096 bytes whatever the header says: a stream of 4,095 bytes is
// read from the mini stream and one of 4,096 from sectors of its own, with any value at 0x38.
TEST(PronomContainers, Ole2MiniStreamCutoffIsFixed)
{
    const std::string con = OneContainer("OLE2", FileWithSig("small", "'tiny'") + FileWithSig("big", "'huge'"));
    auto db = Ole2Db(con);
    ASSERT_TRUE(db);
    std::vector<cfbtest::Entry> e(3);
    e[0].type = cfbtest::kRoot;
    e[0].child = 1;
    e[1].name = u"small";
    e[1].data = bytes("tiny" + std::string(4091, 's'));
    e[1].right = 2;
    e[2].name = u"big";
    e[2].data = bytes("huge" + std::string(4092, 'b'));
    for (uint32_t cutoff : {4096u, 0u, 64u, 4095u, 4097u, 0xFFFFFFFFu}) {
        cfbtest::File f = cfbtest::build(e);
        f.put32(0x38, cutoff);
        EXPECT_EQ(Puids(*db, Str(f.bytes)), (std::set<std::string>{"t/9"})) << cutoff;
    }
}

// A stream that lies past what the limits let be read (the allocation table's entries, the
// directory's) is not found, and the answer says a limit was reached; within the limits the
// same files give the container's answer and no such warning.
TEST(PronomContainers, Ole2StreamsPastTheLimitsAreReported)
{
    const std::string con = OneContainer("OLE2", FileWithSig("s1", "'deep'"));
    auto db = Ole2Db(con);
    ASSERT_TRUE(db);
    pronom::Limits fat, dir;
    fat.cfbFatEntries = 128;
    dir.cfbDirectoryEntries = 8;

    // A large stream after 140 sectors of another.
    std::vector<cfbtest::Entry> big(3);
    big[0].type = cfbtest::kRoot;
    big[0].child = 1;
    big[1].name = u"pad";
    big[1].data = bytes(std::string(140 * 512, 'p'));
    big[1].right = 2;
    big[2].name = u"s1";
    big[2].data = bytes("deep" + std::string(5000, 'd'));
    // A small stream whose mini stream lies after a directory of 600 entries (150 sectors).
    std::vector<cfbtest::Entry> small = cfbtest::ManyStreams(600, cfbtest::Shape::Balanced);
    small[1].data = bytes("deep");
    // The stream as the last of 20 entries.
    std::vector<cfbtest::Entry> late = cfbtest::ManyStreams(20, cfbtest::Shape::LeftChain);
    std::swap(late[1].name, late[20].name);
    late[20].data = bytes("deep");

    struct Case {
        const char *what;
        std::vector<cfbtest::Entry> entries;
        pronom::Limits lim;
    } cases[] = {
        {"large stream past the table", big, fat},
        {"mini stream past the table", small, fat},
        {"entry past the directory", late, dir},
    };
    for (const Case &c : cases) {
        const std::string file = Str(cfbtest::build(c.entries).bytes);
        pronom::Outcome o;
        EXPECT_EQ(Puids(*db, file, nullptr, &o), (std::set<std::string>{"t/9"})) << c.what;
        EXPECT_FALSE(o.warnings & pronom::kWarnLimit) << c.what;
        EXPECT_EQ(Puids(*db, file, nullptr, &o, c.lim), (std::set<std::string>{"t/1"})) << c.what;
        EXPECT_TRUE(o.warnings & pronom::kWarnLimit) << c.what;
    }
}

#ifdef VYFI_HAVE_LIBARCHIVE
namespace {

std::string ZipOf(const std::vector<std::pair<std::string, std::string>> &members)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    std::vector<char> buf(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const auto &[name, data] : members) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

}  // namespace

// ZIP containers: the members that tell an office document, an ODF text and an EPUB from a
// plain ZIP archive.
TEST(PronomContainers, ZipMembersTellTheFormat)
{
    const std::string docx = ZipOf({{"[Content_Types].xml",
                                     "<Types><Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                     "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                                    {"word/document.xml", "<w:document/>"}});
    EXPECT_EQ(Shipped(docx, "a.docx"), (std::set<std::string>{"fmt/412"}));
    const std::string odt = ZipOf(
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"META-INF/manifest.xml",
          "<manifest:manifest><manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"},
         {"content.xml", "<office:document-content xmlns:office=\"x\" office:version=\"1.2\"></office:document-content>"}});
    EXPECT_EQ(Shipped(odt, "a.odt"), (std::set<std::string>{"fmt/291"}));
    const std::string epub = ZipOf({{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", "<container/>"}});
    EXPECT_EQ(Shipped(epub, "a.epub"), (std::set<std::string>{"fmt/483"}));
    const std::string plain = ZipOf({{"readme.txt", "hello"}});
    EXPECT_EQ(Shipped(plain, "a.zip"), (std::set<std::string>{"x-fmt/263"}));
}

// The whole central directory is read before the first member: one larger than its limit is
// not opened as a container (a directory of millions of entries would be held in memory), and
// the answer says a limit was reached.
TEST(PronomContainers, ZipDirectoryBeyondItsLimitIsNotOpened)
{
    const std::string con = OneContainer("ZIP", "<File><Path>META-INF/MANIFEST.MF</Path></File>");
    auto db = Load(BinaryFile(SigAtStart(1, "504B0304"), format(1, "", 1) + format(9)), con);
    ASSERT_TRUE(db);
    // 4,000 members after the manifest: a directory of some 350 KB.
    std::vector<std::pair<std::string, std::string>> members{{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}};
    for (int i = 0; i < 4000; ++i) members.push_back({"org/example/deep/package/Class" + std::to_string(i) + ".class", ""});
    const std::string many = ZipOf(members);
    ASSERT_GT(many.size(), 600000u);
    pronom::Outcome o;
    EXPECT_EQ(Puids(*db, many, nullptr, &o), (std::set<std::string>{"t/9"}));
    EXPECT_FALSE(o.warnings & pronom::kWarnLimit);
    pronom::Limits small;
    small.zipDirectoryBytes = 16 * 1024;
    EXPECT_EQ(Puids(*db, many, nullptr, &o, small), (std::set<std::string>{"t/1"}));
    EXPECT_TRUE(o.warnings & pronom::kWarnLimit);
    // A small archive is read whole within the same limit.
    EXPECT_EQ(Puids(*db, ZipOf({{"META-INF/MANIFEST.MF", "x"}}), nullptr, &o, small), (std::set<std::string>{"t/9"}));
    EXPECT_FALSE(o.warnings & pronom::kWarnLimit);
}

namespace {

// A ZIP of stored members written byte by byte, so that a test can give a member one name in
// the directory and another in its local header, or spoil a local header.
struct ZipMember {
    std::string name, data;
    std::string localName = {};  // empty: the same as name
};

uint32_t Crc32(const std::string &d)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : d) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void Le(std::string &out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
}

std::string StoredZip(const std::vector<ZipMember> &members, const std::string &prefix = "",
                      const std::string &comment = "")
{
    std::string out = prefix, dir;
    for (const ZipMember &m : members) {
        const std::string &local = m.localName.empty() ? m.name : m.localName;
        const uint32_t at = uint32_t(out.size() - prefix.size()), crc = Crc32(m.data), n = uint32_t(m.data.size());
        out += "PK\3\4";
        Le(out, 10, 2), Le(out, 0, 2), Le(out, 0, 2), Le(out, 0, 2), Le(out, 0x21, 2);
        Le(out, crc, 4), Le(out, n, 4), Le(out, n, 4), Le(out, uint32_t(local.size()), 2), Le(out, 0, 2);
        out += local + m.data;
        dir += "PK\1\2";
        Le(dir, 0x031E, 2), Le(dir, 10, 2), Le(dir, 0, 2), Le(dir, 0, 2), Le(dir, 0, 2), Le(dir, 0x21, 2);
        Le(dir, crc, 4), Le(dir, n, 4), Le(dir, n, 4), Le(dir, uint32_t(m.name.size()), 2), Le(dir, 0, 2);
        Le(dir, 0, 2), Le(dir, 0, 2), Le(dir, 0, 2), Le(dir, 0100644u << 16, 4), Le(dir, at, 4);
        dir += m.name;
    }
    const uint32_t dirAt = uint32_t(out.size() - prefix.size());
    out += dir + "PK\5\6";
    Le(out, 0, 2), Le(out, 0, 2), Le(out, uint32_t(members.size()), 2), Le(out, uint32_t(members.size()), 2);
    Le(out, uint32_t(dir.size()), 4), Le(out, dirAt, 4), Le(out, uint32_t(comment.size()), 2);
    return out + comment;
}

std::vector<ZipMember> Classes(int n)
{
    std::vector<ZipMember> v;
    for (int i = 0; i < n; ++i) v.push_back({"org/example/C" + std::to_string(i) + ".class", "\xCA\xFE\xBA\xBE"});
    return v;
}

}  // namespace

// The wanted members are found in the directory and read alone; the answers are those of
// libarchive's listing of every member, over the shapes of archive either way of reading meets.
TEST(PronomContainers, ZipDirectoryReadingAgreesWithTheWholeListing)
{
    // t/1: a local header anywhere in the first KiB, so that an archive behind a stub is one.
    const std::string localHeaderNear =
        "<InternalSignature ID=\"1\"><ByteSequence><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" "
        "SubSeqMaxOffset=\"1024\"><Sequence>504B0304</Sequence></SubSequence></ByteSequence></InternalSignature>\n";
    const std::string con = OneContainer("ZIP", FileWithSig("META-INF/MANIFEST.MF", "4D616E6966657374"));
    auto db = Load(BinaryFile(localHeaderNear, format(1, "", 1) + format(9)), con);
    ASSERT_TRUE(db);
    const ZipMember manifest{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"};
    std::vector<ZipMember> last = Classes(300), dup = {{"META-INF/MANIFEST.MF", "not one"}, manifest};
    last.push_back(manifest);
    std::vector<ZipMember> deep = Classes(60);
    deep.push_back(manifest);
    pronom::Limits fewMembers;
    fewMembers.members = 50;
    std::string stub = "#!/bin/sh\nexec java -jar \"$0\"\n";
    const struct {
        const char *what;
        std::string zip;
        pronom::Limits lim;
        const char *puid;
    } cases[] = {
        {"written by libarchive, deflated, sizes after the data", ZipOf({{manifest.name, manifest.data}, {"a/B.class", "x"}}), {}, "t/9"},
        {"manifest after 300 members", StoredZip(last), {}, "t/9"},
        {"manifest past the members looked at", StoredZip(deep), fewMembers, "t/1"},
        {"manifest within the members looked at", StoredZip(deep), {}, "t/9"},
        {"two members of one name: the first counts", StoredZip(dup), {}, "t/1"},
        {"an end record's signature in the comment", StoredZip({manifest}, "", std::string("PK\5\6", 4) + "comment"), {}, "t/9"},
        {"a stub in front, the offsets counted from the archive: not read", StoredZip({manifest}, stub), {}, "t/1"},
        {"no member of the name", StoredZip(Classes(3)), {}, "t/1"},
        {"cut short", StoredZip(last).substr(0, 4000), {}, "t/1"},
    };
    for (const auto &c : cases) {
        pronom::Limits whole = c.lim;
        whole.zipByDirectory = false;
        EXPECT_EQ(Puids(*db, c.zip, nullptr, nullptr, c.lim), (std::set<std::string>{c.puid})) << c.what;
        EXPECT_EQ(Puids(*db, c.zip, nullptr, nullptr, whole), (std::set<std::string>{c.puid})) << c.what;
    }
}

// Where the directory and a local header disagree, the directory decides, as it does for
// every reader that lists the archive; a spoilt local header of one member does not hide the
// members after it.
TEST(PronomContainers, ZipDirectoryNamesTheMembers)
{
    const std::string con = OneContainer("ZIP", FileWithSig("META-INF/MANIFEST.MF", "4D616E6966657374"));
    auto db = Load(BinaryFile(SigAtStart(1, "504B0304"), format(1, "", 1) + format(9)), con);
    ASSERT_TRUE(db);
    const std::string text = "Manifest-Version: 1.0\n";
    EXPECT_EQ(Puids(*db, StoredZip({{"META-INF/MANIFEST.MF", text, "META-INF/NOTHERE.MF"}})),
              (std::set<std::string>{"t/9"}));
    EXPECT_EQ(Puids(*db, StoredZip({{"META-INF/NOTHERE.MF", text, "META-INF/MANIFEST.MF"}})),
              (std::set<std::string>{"t/1"}));
    // The first member's local header claims an extra field longer than the archive.
    std::string spoilt = StoredZip({{"a/B.class", "\xCA\xFE\xBA\xBE"}, {"META-INF/MANIFEST.MF", text}});
    spoilt[28] = '\xFF', spoilt[29] = '\x7F';
    EXPECT_EQ(Puids(*db, spoilt), (std::set<std::string>{"t/9"}));
}
#endif

// The shipped signatures on files of the samples and files made here, by their PUIDs.
TEST(PronomShipped, RealFiles)
{
    const struct {
        const char *file;
        const char *puid;
    } cases[] = {
        {"picture.png", "fmt/11"}, {"picture.gif", "fmt/4"},   {"manual.pdf", "fmt/18"},
        {"notes.ws5", "x-fmt/205"}, {"bundle.zip", "x-fmt/263"}, {"bundle.tar", "x-fmt/265"},
        {"photo.jpg", "fmt/43"},   {"no-class-id.doc", "fmt/609"}, {"slides.ppt", "fmt/126"},
    };
    for (const auto &c : cases) {
        const std::string path = std::string(VYFI_SAMPLES) + "/" + c.file;
        FIPronomResult r{};
        r.size = sizeof r;
        ASSERT_EQ(FIPronomIdentify(IOTYPE_PATH, path.c_str(), IOOPEN_READ, &r), IOERR_OK) << c.file;
        ASSERT_GE(r.count, 1u) << c.file;
        EXPECT_STREQ(r.matches[0].puid, c.puid) << c.file;
        EXPECT_NE(r.matches[0].basis, FI_PRONOM_BASIS_EXTENSION) << c.file;
    }
    // An ELF: this test program itself.
    FIPronomResult r{};
    r.size = sizeof r;
    ASSERT_EQ(FIPronomIdentify(IOTYPE_PATH, "/proc/self/exe", IOOPEN_READ, &r), IOERR_OK);
    ASSERT_GE(r.count, 1u);
    EXPECT_STREQ(r.matches[0].puid, "fmt/690");  // ELF, 64-bit little-endian
    EXPECT_EQ(r.matches[0].basis, FI_PRONOM_BASIS_SIGNATURE);
    // gzip's own output.
    char dir[] = "/tmp/pronomXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string gz = std::string(dir) + "/x.gz";
    ASSERT_EQ(std::system(("printf 'some text' | gzip -c > " + gz).c_str()), 0);
    r = FIPronomResult{};
    r.size = sizeof r;
    ASSERT_EQ(FIPronomIdentify(IOTYPE_PATH, gz.c_str(), IOOPEN_READ, &r), IOERR_OK);
    ASSERT_GE(r.count, 1u);
    EXPECT_STREQ(r.matches[0].puid, "x-fmt/266");
    EXPECT_EQ(r.matches[0].hits[0].offset, 0u);
    std::remove(gz.c_str());
    rmdir(dir);
}

// A caller's newer files replace the shipped ones; a file that cannot be used is an error
// that names its line, and the signatures in use stay as they were.
TEST(PronomApi, SignatureFilesOfTheCaller)
{
    FIPronomInfo info{};
    info.size = sizeof info;
    char err[256];
    ASSERT_EQ(FIPronomGetInfo(&info, err, sizeof err), 0) << err;
    EXPECT_STREQ(info.binaryVersion, "122");
    EXPECT_STREQ(info.containerVersion, "40");
    EXPECT_EQ(info.formats, 2544u);
    EXPECT_EQ(info.signatures, 2242u);

    char dir[] = "/tmp/pronomXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string good = std::string(dir) + "/good.xml", bad = std::string(dir) + "/bad.xml";
    std::ofstream(good) << BinaryFile(SigK(1), format(1, "", 1));
    std::ofstream(bad) << "<FFSignatureFile>\n<InternalSignatureCollection>\n<InternalSignature ID=\"1\">\n"
                          "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\"><Sequence>4G</Sequence>"
                          "</SubSequence></ByteSequence></InternalSignature></InternalSignatureCollection></FFSignatureFile>";
    EXPECT_EQ(FISetSignatureFiles(bad.c_str(), nullptr, err, sizeof err), -1);
    EXPECT_NE(std::string(err).find("line 4"), std::string::npos) << err;
    EXPECT_EQ(FISetSignatureFiles((std::string(dir) + "/missing.xml").c_str(), nullptr, err, sizeof err), -1);
    // A directory, and a FIFO no one writes to, are refused at once, naming what they are.
    const std::string fifo = std::string(dir) + "/fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &p : {std::string(dir), fifo}) {
        EXPECT_EQ(FISetSignatureFiles(p.c_str(), nullptr, err, sizeof err), -1) << p;
        EXPECT_NE(std::string(err).find(p + ": not a regular file"), std::string::npos) << err;
        EXPECT_EQ(FISetSignatureFiles(nullptr, p.c_str(), err, sizeof err), -1) << p;
        EXPECT_NE(std::string(err).find(p + ": not a regular file"), std::string::npos) << err;
    }
    std::remove(fifo.c_str());
    ASSERT_EQ(FIPronomGetInfo(&info, err, sizeof err), 0);
    EXPECT_STREQ(info.binaryVersion, "122");

    ASSERT_EQ(FISetSignatureFiles(good.c_str(), nullptr, err, sizeof err), 0) << err;
    ASSERT_EQ(FIPronomGetInfo(&info, err, sizeof err), 0);
    EXPECT_STREQ(info.binaryVersion, "7");
    EXPECT_EQ(Shipped("K", nullptr), (std::set<std::string>{"t/1"}));
    ASSERT_EQ(FISetSignatureFiles(nullptr, nullptr, err, sizeof err), 0) << err;
    EXPECT_EQ(Shipped("K", nullptr), (std::set<std::string>{}));
    std::remove(good.c_str());
    std::remove(bad.c_str());
    rmdir(dir);
}

// Hostile signature files are refused or loaded within their limits, quickly: deep nesting,
// a million fragments, huge gaps, alternatives without end, and malformed XML.
TEST(PronomHostile, SignatureFilesAreBounded)
{
    std::string deep = "<FFSignatureFile>";
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    std::string many = "<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" "
                       "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>41</Sequence>";
    for (int i = 0; i < 1000000; ++i) many += "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">42</RightFragment>";
    many += "</SubSequence></ByteSequence></InternalSignature>";
    std::string alts = "'x' (";
    for (int i = 0; i < 200000; ++i) alts += "41|";
    alts += "42)";
    const std::string cases[] = {
        deep,
        BinaryFile(many, format(1, "", 1)),
        "<FFSignatureFile><InternalSignatureCollection><InternalSignature ID=\"1\">",
        "<FFSignatureFile a=\"1\" a=\"2\"/>",
        "<FFSignatureFile>&bogus;</FFSignatureFile>",
        "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><FFSignatureFile/>",
        "<ContainerSignatureMapping/>",
        BinaryFile("<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\">"
                   "<Sequence>" + alts + "</Sequence></SubSequence></ByteSequence></InternalSignature>",
                   format(1, "", 1)),
        BinaryFile("<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\">"
                   "<Sequence>'a' (('b'))</Sequence></SubSequence></ByteSequence></InternalSignature>",
                   format(1, "", 1)),
    };
    for (const std::string &c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string err;
        auto db = Load(c, kEmptyContainer, &err);
        EXPECT_FALSE(db) << c.substr(0, 60);
        EXPECT_FALSE(err.empty()) << c.substr(0, 60);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << c.substr(0, 60);
    }
    // Huge gaps load, and matching them stays within the work limit.
    const std::string gaps =
        "<InternalSignature ID=\"1\"><ByteSequence><SubSequence Position=\"1\"><Sequence>"
        "?? {0-4000000} ?? {0-4000000} ?? * ?? {0-*} 'Z'</Sequence></SubSequence></ByteSequence></InternalSignature>";
    auto db = Load(BinaryFile(gaps, format(1, "", 1)));
    ASSERT_TRUE(db);
    pronom::Outcome o;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Puids(*db, std::string(65536, 'a'), nullptr, &o), (std::set<std::string>{}));
    EXPECT_TRUE(o.warnings & pronom::kWarnLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

// A UTF-8 byte order mark before the declaration is read past; a file in UTF-16 (either byte
// order, marked or not) and one holding a NUL or another control byte are refused, saying why
// and where.
TEST(PronomHostile, ByteOrderMarksAndNulBytes)
{
    std::string err;
    const std::string bin = BinaryFile(SigK(1), format(1, "", 1));
    auto db = Load("\xEF\xBB\xBF" + bin, "\xEF\xBB\xBF" + std::string(kEmptyContainer), &err);
    ASSERT_TRUE(db) << err;
    EXPECT_EQ(Puids(*db, "K"), (std::set<std::string>{"t/1"}));

    auto utf16 = [](bool big, bool mark) {
        return [=](const std::string &s) {
            std::string o = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
            for (char c : s) o += big ? std::string{'\0', c} : std::string{c, '\0'};
            return o;
        };
    };
    // A NUL byte, or another control byte, in the last line's last tag.
    auto nul = [](std::string s) { return s.insert(s.rfind('>'), 1, '\0'); };
    auto esc = [](std::string s) { return s.insert(s.rfind('>'), 1, '\x1B'); };
    struct Case {
        std::function<std::string(const std::string &)> spoil;
        const char *binaryWhy, *containerWhy;
    };
    const Case cases[] = {
        {utf16(false, true), "line 1: the document is in UTF-16", "line 1: the document is in UTF-16"},
        {utf16(true, true), "line 1: the document is in UTF-16", "line 1: the document is in UTF-16"},
        {utf16(false, false), "line 1: the document is in UTF-16", "line 1: the document is in UTF-16"},
        {utf16(true, false), "line 1: the document is in UTF-16", "line 1: the document is in UTF-16"},
        {nul, "line 9: a NUL byte", "line 1: a NUL byte"},
        {esc, "line 9: a control byte (0x1B)", "line 1: a control byte (0x1B)"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(Load(c.spoil(bin), kEmptyContainer, &err)) << c.binaryWhy;
        EXPECT_NE(err.find(c.binaryWhy), std::string::npos) << err;
        EXPECT_FALSE(Load(bin, c.spoil(kEmptyContainer), &err)) << c.containerWhy;
        EXPECT_NE(err.find(c.containerWhy), std::string::npos) << err;
    }
}

// Attribute values as XML has them: a tab or line end written in one is a space, a character
// reference stays what it names, and one that names no XML character is refused.
TEST(PronomHostile, AttributeValuesAsXmlReadsThem)
{
    const std::pair<const char *, const char *> names[] = {
        {"Two\nlines\tand\r\nmore", "Two lines and more"},
        {"one&#10;two&#x9;", "one\ntwo\t"},
    };
    for (const auto &[written, read] : names) {
        std::string err;
        auto db = Load(BinaryFile(SigK(1), std::string("<FileFormat ID=\"1\" PUID=\"t/1\" Name=\"") + written +
                                                "\"><InternalSignatureID>1</InternalSignatureID></FileFormat>"),
                       kEmptyContainer, &err);
        ASSERT_TRUE(db) << err;
        EXPECT_EQ(db->formats[0].name, read);
    }
    for (const char *ref : {"&#27;", "&#x1;", "&#xD800;", "&#xFFFF;"}) {
        std::string err;
        EXPECT_FALSE(Load(BinaryFile(SigK(1), std::string("<FileFormat ID=\"1\" PUID=\"t/1\" Name=\"a") + ref + "\"/>"),
                          kEmptyContainer, &err));
        EXPECT_NE(err.find("line 7: character reference to no XML character"), std::string::npos) << ref << ": " << err;
    }
}

// An element named like a part of a signature but nested deeper (inside a Sequence or a
// fragment) closes nothing: its text is part of the pattern, and the part it is named after
// stays open.  (An end tag of such a SubSequence inside a Sequence once left the Sequence with
// no SubSequence to go to.)
TEST(PronomHostile, PartsNestedWhereTheyDoNotBelong)
{
    struct Case {
        const char *name;
        const char *seq;  // the ByteSequence element
        std::string yes, no;
    };
    const Case cases[] = {
        {"SubSequenceInsideSequence",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\">"
         "<Sequence>41<SubSequence>42</SubSequence></Sequence></SubSequence></ByteSequence>",
         "AB", "AC"},
        {"ByteSequenceInsideSequence",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\">"
         "<Sequence>41<ByteSequence/></Sequence></SubSequence>"
         "<SubSequence Position=\"2\" SubSeqMinOffset=\"1\" SubSeqMaxOffset=\"1\"><Sequence>43</Sequence></SubSequence></ByteSequence>",
         "A.C", "A.D"},
        {"SequenceInsideFragment",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\">"
         "<Sequence>41</Sequence><RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">42<Sequence>43</Sequence>"
         "</RightFragment></SubSequence></ByteSequence>",
         "ABC", "AB."},
    };
    for (const Case &c : cases) {
        std::string err;
        auto db = Load(BinaryFile(std::string("<InternalSignature ID=\"1\">") + c.seq + "</InternalSignature>",
                                  format(1, "", 1)),
                       kEmptyContainer, &err);
        ASSERT_TRUE(db) << c.name << ": " << err;
        EXPECT_EQ(Puids(*db, c.yes), (std::set<std::string>{"t/1"})) << c.name;
        EXPECT_EQ(Puids(*db, c.no), (std::set<std::string>{})) << c.name;
    }
}

// Identifications on many threads at once, while another thread replaces the signature files
// and puts the shipped ones back: every answer is one of the two sets' answers, never a mix
// or a crash (and ThreadSanitizer sees no race: make test-tsan).
TEST(PronomApi, ConcurrentIdentificationsAndReplacement)
{
    char dir[] = "/tmp/pronomXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string own = std::string(dir) + "/own.xml";
    std::ofstream(own) << BinaryFile(SigK(1), format(1, "", 1));
    std::ifstream in(std::string(VYFI_SAMPLES) + "/picture.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto a = Shipped(png, "a.png"), k = Shipped("K", nullptr);
                // The shipped set knows PNG and not "K"; the caller's set knows "K" only.
                if (a != std::set<std::string>{"fmt/11"} && !a.empty()) bad = true;
                if (k != std::set<std::string>{"t/1"} && !k.empty()) bad = true;
            }
        });
    char err[256];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(FISetSignatureFiles(own.c_str(), nullptr, err, sizeof err), 0) << err;
        EXPECT_EQ(FISetSignatureFiles(nullptr, nullptr, err, sizeof err), 0) << err;
    }
    for (auto &th : threads) th.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(Shipped(png, "a.png"), (std::set<std::string>{"fmt/11"}));
    std::remove(own.c_str());
    rmdir(dir);
}

// The end of a large file is read first only as far back as the EOF probes reach: a signature
// whose other EOF sequence lies farther back still finds it anywhere in the end window, and an
// end window that cannot be read whole counts as no end at all, for the near runs too.
TEST(PronomRules, TheEndWindowOfALargeFile)
{
    auto eofSeq = [](const char *hex, int maxOff) {
        return "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" "
               "SubSeqMaxOffset=\"" + std::to_string(maxOff) + "\"><Sequence>" + hex + "</Sequence></SubSequence></ByteSequence>";
    };
    const std::string sigs = "<InternalSignature ID=\"1\">" + eofSeq("5441494C", 0) + eofSeq("4641524D41524B", 65000) +
                             "</InternalSignature>\n<InternalSignature ID=\"2\">" + eofSeq("5441494C", 0) +
                             "</InternalSignature>\n";
    auto db = Load(BinaryFile(sigs, format(1, "", 1) + format(2, "", 2)));
    ASSERT_TRUE(db);
    ASSERT_LT(db->index->endReach, 16384u) << "the far run must not be a probe";
    // far: where FARMARK ends, counted back from the end (0: none); tail: the file ends in TAIL.
    struct Case {
        size_t far;
        bool tail;
        std::set<std::string> want;
    } cases[] = {
        {50000, true, {"t/1", "t/2"}},
        {64990, true, {"t/1", "t/2"}},
        {10, true, {"t/1", "t/2"}},
        {70000, true, {"t/2"}},
        {0, true, {"t/2"}},
        {50000, false, {}},
    };
    const size_t size = 300000;
    for (const Case &c : cases) {
        std::string f(size, 'x');
        if (c.far) f.replace(size - c.far - 7, 7, "FARMARK");
        if (c.tail) f.replace(size - 4, 4, "TAIL");
        EXPECT_EQ(Puids(*db, f), c.want) << "FARMARK " << c.far << " from the end";

        // Only the first and the last 8 KiB held: the end window's read fails.
        IOSpecMemorySparse spec{f.data(), 65536, f.data() + size - 8192, 8192, size, nullptr};
        IOHandle h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOTYPE_MEMORY_SPARSE, &spec, IOOPEN_READ), IOERR_OK);
        pronom::Outcome o;
        pronom::IdentifyHandle(*db, h, "", pronom::Limits{}, o);
        h->procs->close(h);
        EXPECT_TRUE(o.found.empty()) << "FARMARK " << c.far << " from the end, the end window unreadable";
    }
    // A file shorter than the two windows: its end window is still its last 64 KiB, which
    // overlap the start window.
    for (size_t n : {size_t(65581), size_t(98304), size_t(131000)})
        for (size_t far : {size_t(20), size_t(500), size_t(40000), size_t(64990)}) {
            std::string f(n, 'x');
            f.replace(n - far - 7, 7, "FARMARK");
            f.replace(n - 4, 4, "TAIL");
            EXPECT_EQ(Puids(*db, f), (std::set<std::string>{"t/1", "t/2"})) << n << " bytes, FARMARK " << far << " from the end";
        }
}

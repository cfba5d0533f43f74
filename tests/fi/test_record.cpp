// The identification record: how each kind of row is reported, the row written back in the
// table's notation (and assembled again to the very bytes of the table), the content class
// of unclaimed files, failed opens and reads, and the record's size and start row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fi_int.h"
#include "memfile.h"
#include "table_rows.h"

using namespace vytest;
namespace fs = std::filesystem;

namespace {

const fs::path kSamples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "samples";

FIResult NewResult(uint16_t startRow = 0)
{
    FIResult r;
    std::memset(&r, 0x5A, sizeof r);  // outputs must all be written
    r.size = sizeof r;
    r.startRow = startRow;
    return r;
}

FIResult IdentifyMemory(const Bytes &data, const char *name = nullptr, uint16_t startRow = 0)
{
    IOSpecMemory spec = {data.data(), data.size(), name};
    FIResult r = NewResult(startRow);
    EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, &r), IOERR_OK);
    return r;
}

FIResult IdentifyPath(const std::string &path, IOERR want = IOERR_OK)
{
    FIResult r = NewResult();
    EXPECT_EQ(FIIdentify(IOTYPE_PATH, path.c_str(), IOOPEN_READ, &r), want) << path;
    EXPECT_EQ(r.error, want) << path;
    return r;
}

// A temporary directory removed at the end of the scope.
struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/vyfi-record-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto &e : fs::recursive_directory_iterator(path, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string file(const std::string &name, const std::string &content) const
    {
        std::ofstream(path / name, std::ios::binary) << content;
        return (path / name).string();
    }
};

// ---- the notation, assembled back into bytes ------------------------------------------------

unsigned HexByte(const std::string &s, size_t at) { return unsigned(std::stoul(s.substr(at, 2), nullptr, 16)); }

// Assembles one row's text (program " -> " result) into the bytes of a test program, the end
// mark included.  Anything it does not understand fails the test.
Bytes Assemble(const std::string &text)
{
    Bytes out;
    auto emit = [&](std::initializer_list<int> v) { for (int b : v) out.push_back(static_cast<unsigned char>(b)); };
    auto be32 = [&](long v) {
        uint32_t u = uint32_t(int32_t(v));
        emit({int(u >> 24), int(u >> 16 & 0xFF), int(u >> 8 & 0xFF), int(u & 0xFF)});
    };
    const size_t arrow = text.rfind(" -> ");
    if (arrow == std::string::npos) { ADD_FAILURE() << "no result in: " << text; return out; }
    const std::string program = text.substr(0, arrow), result = text.substr(arrow + 4);
    const std::string times = "\u00D7", ne = "\u2260", notin = "W\u2209[";

    size_t i = 0;
    while (program != "\u2014" && i < program.size()) {
        if (program[i] == ' ') { ++i; continue; }
        // A token runs to the next blank, except that quotes run to their closing quote.
        size_t end = i;
        if (program[i] == '"' || program.compare(i, 5, "EXT=\"") == 0) {
            end = program.find('"', program.find('"', i) + 1) + 1;
        } else {
            while (end < program.size() && program[end] != ' ') ++end;
        }
        const std::string tok = program.substr(i, end - i);
        i = end;
        auto count = [&](size_t at) { return tok.compare(at, times.size(), times) == 0 ? std::stoi(tok.substr(at + times.size())) : 1; };
        if (tok[0] == '"') {
            for (size_t k = 1; k + 1 < tok.size(); ++k) emit({static_cast<unsigned char>(tok[k])});
        } else if (tok == "^0") {
            emit({X, FITEST_REWIND});
        } else if (tok.rfind("^END", 0) == 0) {
            emit({X, FITEST_SEEKEND});
            be32(std::stol(tok.substr(4)));
        } else if (tok[0] == '^') {
            emit({X, FITEST_SEEK});
            be32(std::stol(tok.substr(1)));
        } else if (tok[0] == '+') {
            emit({X, FITEST_SKIP, std::stoi(tok.substr(1))});
        } else if (tok.rfind(ne, 0) == 0) {
            emit({X, FITEST_NOT, int(HexByte(tok, ne.size()))});
        } else if (tok[0] == '(' && tok.size() == 7 && tok[3] == '/') {
            emit({X, FITEST_EITHER, int(HexByte(tok, 1)), int(HexByte(tok, 4))});
        } else if (tok[0] == '[' && tok[3] == '-' && tok[6] == ']') {
            emit({X, FITEST_RANGE, count(7), int(HexByte(tok, 1)), int(HexByte(tok, 4))});
        } else if (tok.rfind(notin, 0) == 0) {
            const size_t b = notin.size();  // XXXX-XXXX]
            emit({X, FITEST_WORDOUT, count(b + 10), int(HexByte(tok, b)), int(HexByte(tok, b + 2)),
                  int(HexByte(tok, b + 5)), int(HexByte(tok, b + 7))});
        } else if (tok.rfind("EXT=\"", 0) == 0) {
            const std::string e = tok.substr(5, tok.size() - 6);
            emit({X, FITEST_EXT, int(e.size())});
            for (char c : e) emit({static_cast<unsigned char>(c)});
        } else if (tok.rfind("CLSID={", 0) == 0 && tok.size() == 44) {
            // {d-w1-w2-b0b1-b2..b7}: the first three groups little-endian, the rest as written.
            const std::string g = tok.substr(7, 36);
            emit({X, FITEST_CLASSID});
            for (int k : {6, 4, 2, 0}) emit({int(HexByte(g, size_t(k)))});
            for (int k : {11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34}) emit({int(HexByte(g, size_t(k)))});
        } else if (tok == "FF") {
            emit({X, X});
        } else if (tok.size() == 2 && std::isxdigit(static_cast<unsigned char>(tok[0])) &&
                   std::isxdigit(static_cast<unsigned char>(tok[1]))) {
            emit({int(HexByte(tok, 0))});
        } else {
            ADD_FAILURE() << "unknown token '" << tok << "' in: " << text;
            return out;
        }
    }
    const size_t paren = result.find(" (");
    if (paren == std::string::npos) {
        const int id = std::stoi(result);
        emit({X, FITEST_ID, id >> 8, id & 0xFF});
    } else {
        const int n = std::stoi(result.substr(paren + 2));
        EXPECT_EQ(result.substr(0, paren), FIRecogniserName(uint16_t(n))) << text;
        emit({X, FITEST_CALL, n >> 8, n & 0xFF});
    }
    emit({X, FITEST_END});
    return out;
}

}  // namespace

TEST(RowText, EveryRowAssemblesBackToItsBytes)
{
    std::vector<Row> rows = ParseRows();
    uint16_t count = 0;
    const FIRowFacts *facts = FIRowTable(&count);
    ASSERT_EQ(count, rows.size());
    for (const Row &r : rows) {
        const FIRowFacts &f = facts[r.number - 1];
        // The walk's split at the mark pairs and the parser's split by instructions agree.
        ASSERT_EQ(f.start, r.start) << "row " << r.number;
        ASSERT_EQ(f.size, r.size) << "row " << r.number;
        EXPECT_EQ(r.resultOp == FITEST_ID ? f.result : f.recogniser, r.result) << "row " << r.number;

        char text[sizeof FIResult{}.rowText];
        const size_t len = FIRowText(&f, text, sizeof text);
        EXPECT_LT(len, sizeof text) << "row " << r.number << " does not fit the record";
        EXPECT_EQ(std::strlen(text), len);
        EXPECT_EQ(Assemble(text), Bytes(r.start, r.start + r.size)) << "row " << r.number << ": " << text;
    }
}

TEST(RowText, WrittenAsTheTableListsThem)
{
    const std::vector<Row> rows = ParseRows();
    // Rows found by how they are written: each of these texts is exactly one row's.
    for (const char *text : {
             "^0 \"GIF8\" (37/39) -> 1503",
             "CLSID={00020906-0000-0000-C000-000000000046} -> 1126",
             "CLSID={00000000-0000-0000-0000-000000000000} -> FINoClassID (1538)",
             "^0 (31/32) BE 00 00 00 AB 00 ^96 \u226000 ^116 00 -> 1047",
             "^0 7F \" WS2000\" FF \"1.00\" FF FF FF FF -> 1004",
             "^0 FF \"WPC\" +4 \"%\" [0A-0E] 01 00 -> 1106",
             "^0 1D \"}\" 00 00 60 ^125 \"}\" 00 1D -> 1050",  // a backquote is written in hex
             "\u2014 -> FIHtml (1101)",
             "^0 \"FFFFIIII\" W\u2209[0000-0006] -> 1069",
             "^END-7 \"0\" 02 FE FC FE 01 00 -> 1063",
             "EXT=\"RBF\" -> FIRBase (1210)",
         })
        RowWithText(rows, text);

    // Cut to a small buffer: terminated, and the whole length still reported.
    const Row *gif = RowWithText(rows, "^0 \"GIF8\" (37/39) -> 1503");
    ASSERT_NE(gif, nullptr);
    uint16_t count = 0;
    const FIRowFacts *facts = FIRowTable(&count);
    char small[8];
    EXPECT_EQ(FIRowText(&facts[gif->number - 1], small, sizeof small), std::strlen("^0 \"GIF8\" (37/39) -> 1503"));
    EXPECT_STREQ(small, "^0 \"GIF");
}

TEST(RowText, RecogniserNamesMatchTheDispatch)
{
    uint16_t count = 0;
    const FIRowFacts *rows = FIRowTable(&count);
    for (uint32_t number = 0; number <= 0xFFFF; ++number) {
        const uint16_t n = uint16_t(number);
        if (!FIFindRecogniser(n)) {
            EXPECT_EQ(FIRecogniserName(n), nullptr) << n;
            continue;
        }
        const char *name = FIRecogniserName(n);
        ASSERT_NE(name, nullptr) << n;
        EXPECT_LT(std::strlen(name), sizeof FIResult{}.recogniserName);
        EXPECT_EQ(FIRecogniserByName(name), FIFindRecogniser(n)) << name << " is not recogniser " << n;
    }
    EXPECT_EQ(FIRecogniserName(1999), nullptr);
    for (uint16_t i = 0; i < count; ++i)
        if (rows[i].basis == FI_BASIS_RECOGNISER) {
            EXPECT_NE(FIRecogniserName(rows[i].recogniser), nullptr) << i + 1;
        }
}

TEST(Record, EachWayOfDeciding)
{
    struct Want {
        std::string path;
        FileId id;
        uint16_t row, basis, recogniser;
        const char *recogniserName;
        const char *rowText;
    };
    const Want cases[] = {
        {"picture.gif", 1503, 122, FI_BASIS_PATTERN, 0, "", "^0 \"GIF8\" (37/39) -> 1503"},
        {"letter.doc", 1126, 1, FI_BASIS_CLASSID, 0, "", "CLSID={00020906-0000-0000-C000-000000000046} -> 1126"},
        // Row 8: the class identifier is all zero; the recogniser opens a stream of the
        // storage, which goes through the record's own handle to the host.
        {"no-class-id.doc", 1126, 8, FI_BASIS_RECOGNISER, 1538, "FINoClassID",
         "CLSID={00000000-0000-0000-0000-000000000000} -> FINoClassID (1538)"},
        {"index.html", 1101, 68, FI_BASIS_RECOGNISER, 1101, "FIHtml", "\u2014 -> FIHtml (1101)"},
    };
    for (const Want &w : cases) {
        const std::string path = (kSamples / w.path).string();
        FIResult r = IdentifyPath(path);
        FileId plain = 0;
        ASSERT_EQ(FIIdFile(IOTYPE_PATH, path.c_str(), 0, &plain), 0) << path;
        EXPECT_EQ(r.id, plain) << w.path;
        EXPECT_EQ(r.id, w.id) << w.path;
        EXPECT_EQ(r.row, w.row) << w.path;
        EXPECT_EQ(r.basis, w.basis) << w.path;
        EXPECT_EQ(r.recogniser, w.recogniser) << w.path;
        EXPECT_STREQ(r.recogniserName, w.recogniserName) << w.path;
        EXPECT_STREQ(r.rowText, w.rowText) << w.path;
        EXPECT_EQ(r.contentClass, FI_CONTENT_NONE) << w.path;
        // Only the recognisers that weigh evidence mark their answers as weak.
        EXPECT_EQ(r.flags, w.recogniser && FIRecogniserIsWeak(w.recogniser) ? FI_RESULT_WEAK : 0u) << w.path;
    }

    // The extension alone decides a file whose bytes nothing claims.
    FIResult r = IdentifyMemory(bytes("plain words"), "shot.tga");
    EXPECT_EQ(r.id, 1512);
    EXPECT_EQ(r.row, 145);
    EXPECT_EQ(r.basis, FI_BASIS_EXTENSION);
    EXPECT_STREQ(r.rowText, "EXT=\"TGA\" -> 1512");
    EXPECT_STREQ(r.recogniserName, "");
}

TEST(Record, SameFileIdAsFIIdFileOnEverySampleAndDamagedCopies)
{
    std::mt19937 rng(7);
    int files = 0;
    for (const auto &e : fs::directory_iterator(kSamples)) {
        std::ifstream in(e.path(), std::ios::binary);
        const Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = e.path().filename().string();
        std::vector<Bytes> variants = {whole, Head(whole, whole.size() / 2), Head(whole, 9)};
        Bytes flipped = whole;
        for (int k = 0; k < 8 && !flipped.empty(); ++k) flipped[rng() % flipped.size()] ^= uint8_t(1 + rng() % 255);
        variants.push_back(flipped);
        for (const Bytes &v : variants) {
            IOSpecMemory spec = {v.data(), v.size(), name.c_str()};
            FileId plain = 0;
            ASSERT_EQ(FIIdFile(IOTYPE_MEMORY, &spec, 0, &plain), 0);
            FIResult r = IdentifyMemory(v, name.c_str());
            EXPECT_EQ(r.id, plain) << name << " (" << v.size() << " bytes)";
            uint16_t count = 0;
            const FIRowFacts *rows = FIRowTable(&count);
            if (r.id == FI_UNKNOWN) {
                EXPECT_EQ(r.row, 0) << name;
                EXPECT_NE(r.contentClass, FI_CONTENT_NONE) << name;
            } else {
                ASSERT_GE(r.row, 1) << name;
                ASSERT_LE(r.row, count) << name;
                EXPECT_EQ(r.basis, rows[r.row - 1].basis);
                if (r.basis != FI_BASIS_RECOGNISER) {
                    EXPECT_EQ(rows[r.row - 1].result, r.id) << name;
                }
                EXPECT_EQ(r.contentClass, FI_CONTENT_NONE) << name;
            }
        }
        ++files;
    }
    EXPECT_GT(files, 40);
}

TEST(Record, FailedOpensSayWhy)
{
    TempDir dir;
    const std::string regular = dir.file("a.txt", "hello\n");
    const std::string fifo = (dir.path / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        IOERR want;
    } cases[] = {
        {(dir.path / "missing").string(), IOERR_NOFILE},
        {dir.path.string(), IOERR_ISDIR},
        {fifo, IOERR_NOTREGULAR},
        {regular + "/inside", IOERR_NOTDIR},
    };
    for (const Case &c : cases) {
        FIResult r = IdentifyPath(c.path, c.want);
        EXPECT_EQ(r.id, 0) << c.path;
        EXPECT_EQ(r.row, 0) << c.path;
        EXPECT_EQ(r.basis, FI_BASIS_NONE) << c.path;
        EXPECT_EQ(r.contentClass, FI_CONTENT_NONE) << c.path;
        EXPECT_EQ(r.flags, 0u) << c.path;
        EXPECT_STREQ(r.rowText, "") << c.path;
        EXPECT_EQ(r.fileSize, UINT64_MAX) << c.path;
    }
    FIResult bad = NewResult();
    EXPECT_EQ(FIIdentify(99, "x", IOOPEN_READ, &bad), IOERR_BADSPEC);
    EXPECT_EQ(bad.error, IOERR_BADSPEC);
}

TEST(Record, UnreadableFileIsPermissionDenied)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // the file's own mode is what refuses
    const std::string locked = dir.file("locked.txt", "secret\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    if (access(locked.c_str(), R_OK) != 0) {
        IdentifyPath(locked, IOERR_ACCESS);
        return;
    }
    // Root reads anything: ask as an unprivileged user, in a child process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        FIResult r = NewResult();
        _exit(FIIdentify(IOTYPE_PATH, locked.c_str(), IOOPEN_READ, &r) == IOERR_ACCESS && r.error == IOERR_ACCESS
                  ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable file is not reported as permission denied";
}

TEST(Record, FailedReadsAreFlagged)
{
    // Reads that fail look like end of data to the rows, as before; the record says so.
    MemFile failing(bytes("GIF89a and more"), "x.bin");
    failing.failReads = true;
    FIResult r = NewResult();
    std::memset(reinterpret_cast<unsigned char *>(&r) + offsetof(FIResult, row), 0, sizeof r - offsetof(FIResult, row));
    FIRecordHandle(failing.handle(), 1, &r);
    EXPECT_EQ(r.id, FI_UNKNOWN);
    EXPECT_EQ(r.flags, FI_RESULT_READERROR);
    EXPECT_EQ(r.error, IOERR_OK);

    // A failing read that delivers nothing leaves no content class, not "empty".
    MemFile nothing(Bytes{}, "x.bin");
    nothing.failReads = true;
    std::memset(reinterpret_cast<unsigned char *>(&r) + offsetof(FIResult, row), 0, sizeof r - offsetof(FIResult, row));
    FIRecordHandle(nothing.handle(), 1, &r);
    EXPECT_EQ(r.flags, FI_RESULT_READERROR);
    EXPECT_EQ(r.contentClass, FI_CONTENT_NONE);

    // Short reads are no failure.
    MemFile shortReads(bytes("GIF89a and more"), "x.bin");
    shortReads.maxRead = 3;
    std::memset(reinterpret_cast<unsigned char *>(&r) + offsetof(FIResult, row), 0, sizeof r - offsetof(FIResult, row));
    FIRecordHandle(shortReads.handle(), 1, &r);
    EXPECT_EQ(r.id, 1503);
    EXPECT_EQ(r.flags, 0u);
}

TEST(Record, ReadErrorOfARealFileIsFlagged)
{
    // Linux's view of a process's memory opens as a file of size 0 whose reads at offset 0
    // fail with an I/O error: nothing is claimed, nothing is known of its content.
    FIResult r = NewResult();
    if (FIIdentify(IOTYPE_PATH, "/proc/self/mem", IOOPEN_READ, &r) != IOERR_OK)
        GTEST_SKIP() << "the host does not open /proc/self/mem here";
    EXPECT_EQ(r.id, FI_UNKNOWN);
    EXPECT_EQ(r.flags, FI_RESULT_READERROR);
    EXPECT_EQ(r.error, IOERR_OK);
    EXPECT_EQ(r.contentClass, FI_CONTENT_NONE);
}

TEST(Record, FileSizeFromTheOpenHandle)
{
    TempDir dir;
    const std::string content(70000, 'a');  // past the first window: the size is not the bytes read
    const std::string path = dir.file("long.txt", content);
    const std::string empty = dir.file("empty.bin", "");
    EXPECT_EQ(IdentifyPath(path).fileSize, content.size());
    EXPECT_EQ(IdentifyPath(empty).fileSize, 0u);

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);  // the whole file, wherever the descriptor stands
    IOSpecFd spec = {fd, "long.txt"};
    FIResult r = NewResult();
    EXPECT_EQ(FIIdentify(IOTYPE_FD, &spec, IOOPEN_READ, &r), IOERR_OK);
    EXPECT_EQ(r.fileSize, content.size());
    close(fd);

    EXPECT_EQ(IdentifyMemory(bytes("GIF89a and more")).fileSize, 15u);
    EXPECT_EQ(IdentifyMemory(Bytes{}).fileSize, 0u);

    // A handle of the caller's own that cannot tell its size.
    MemFile own(bytes("GIF89a"), "x.gif");
    r = NewResult();
    std::memset(reinterpret_cast<unsigned char *>(&r) + offsetof(FIResult, row), 0, sizeof r - offsetof(FIResult, row));
    FIRecordHandle(own.handle(), 1, &r);
    EXPECT_EQ(r.id, 1503);
    EXPECT_EQ(r.fileSize, UINT64_MAX);

    // A character device has no size to give.
    r = NewResult();
    ASSERT_EQ(FIIdentify(IOTYPE_PATH, "/dev/null", IOOPEN_READ | IOOPEN_DEVICES, &r), IOERR_OK);
    EXPECT_EQ(r.fileSize, UINT64_MAX);
}

TEST(Record, RecordOfTheFirstSizeIsFilledUpToItsEnd)
{
    // A caller compiled before fileSize existed passes the first record's size and owns
    // nothing past it; so does one whose size stops inside the field.
    const Bytes gif = bytes("GIF89a");
    IOSpecMemory spec = {gif.data(), gif.size(), "shot.gif"};
    for (uint32_t size : {uint32_t(offsetof(FIResult, fileSize)), uint32_t(offsetof(FIResult, fileSize) + sizeof(uint64_t) - 1)}) {
        FIResult r = NewResult();
        r.size = size;
        EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, &r), IOERR_OK) << size;
        EXPECT_EQ(r.id, 1503) << size;
        EXPECT_NE(r.row, 0) << size;
        EXPECT_EQ(r.error, IOERR_OK) << size;
        const auto *tail = reinterpret_cast<const unsigned char *>(&r) + offsetof(FIResult, fileSize);
        EXPECT_EQ(std::count(tail, tail + sizeof r.fileSize, 0x5A), long(sizeof r.fileSize)) << size;
    }
    // A failed open with the first record leaves the tail alone too.
    FIResult r = NewResult();
    r.size = offsetof(FIResult, fileSize);
    EXPECT_EQ(FIIdentify(IOTYPE_PATH, "/nonexistent/x", IOOPEN_READ, &r), IOERR_NOFILE);
    const auto *tail = reinterpret_cast<const unsigned char *>(&r) + offsetof(FIResult, fileSize);
    EXPECT_EQ(std::count(tail, tail + sizeof r.fileSize, 0x5A), long(sizeof r.fileSize));
}

TEST(Record, SizeFieldAndStartRow)
{
    const Bytes gif = bytes("GIF89a");
    IOSpecMemory spec = {gif.data(), gif.size(), "shot.tga"};

    EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, nullptr), IOERR_BADSPEC);
    FIResult small = NewResult();
    small.size = offsetof(FIResult, fileSize) - 1;
    const FIResult before = small;
    EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, &small), IOERR_BADSPEC);
    EXPECT_EQ(std::memcmp(&small, &before, sizeof small), 0) << "a record too small is not written";

    // A caller with a later, larger record: what lies past this version's record stays as it was.
    struct Later {
        FIResult v1;
        uint32_t more;
    } later;
    std::memset(&later, 0x5A, sizeof later);
    later.v1.size = sizeof later;
    later.v1.startRow = 0;
    EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, &later.v1), IOERR_OK);
    EXPECT_EQ(later.v1.id, 1503);
    EXPECT_EQ(later.more, 0x5A5A5A5Au);

    // Every row that matches, in table order: start after the one that decided.
    std::vector<uint16_t> rows;
    uint16_t start = 0;
    for (;;) {
        FIResult r = IdentifyMemory(gif, "shot.tga", start);
        if (r.id == FI_UNKNOWN) {
            EXPECT_EQ(r.row, 0);
            EXPECT_EQ(r.contentClass, FI_CONTENT_ASCII);
            break;
        }
        rows.push_back(r.row);
        start = uint16_t(r.row + 1);
    }
    EXPECT_EQ(rows, (std::vector<uint16_t>{122, 145}));
    EXPECT_EQ(IdentifyMemory(gif, "shot.tga", 1).row, 122);
    // Past the last row no row is tried: what is left is the class of the bytes.
    for (uint16_t past : {uint16_t(400), uint16_t(UINT16_MAX)}) {
        FIResult r = IdentifyMemory(gif, "shot.tga", past);
        EXPECT_EQ(r.id, FI_UNKNOWN);
        EXPECT_EQ(r.row, 0);
        EXPECT_EQ(r.contentClass, FI_CONTENT_ASCII);
    }
}

TEST(Record, ConcurrentCallsGiveTheSequentialRecords)
{
    // Run alone (as ctest does), the threads also race to build the row index on first use.
    std::vector<std::string> paths;
    for (const auto &e : fs::directory_iterator(kSamples)) paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    auto record = [](const std::string &p) {
        FIResult r = NewResult();
        FIIdentify(IOTYPE_PATH, p.c_str(), IOOPEN_READ, &r);
        return std::to_string(r.id) + " " + std::to_string(r.row) + " " + std::to_string(r.basis) + " " +
               std::to_string(r.contentClass) + " " + std::to_string(r.flags) + " " + r.recogniserName + " " + r.rowText;
    };
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < paths.size(); ++i) {
                    const std::string &p = paths[(i + t * 7) % paths.size()];  // each thread in its own order
                    if (round == 0) got[t].push_back(p + ": " + record(p));
                    else EXPECT_EQ(p + ": " + record(p), got[t][i]);
                }
        });
    for (auto &th : threads) th.join();
    for (size_t t = 0; t < got.size(); ++t)
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string &p = paths[(i + t * 7) % paths.size()];
            EXPECT_EQ(got[t][i], p + ": " + record(p));
        }
}

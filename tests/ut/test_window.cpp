// The file handle's first window: the same bytes, counts, positions and errors as a handle
// that reads the file at every call, for direct handle calls and for the buffered stream's
// operation sequences; a file that changes under an open handle; positions past 32 bits;
// the open flags; and the system calls a small file costs from path to answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vsio.h"
#include "vykfi.h"
#include "vykio.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr uint32_t kWindow = 64 * 1024;

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/vyfi-window-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name, const Bytes &data) const
    {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        return p;
    }
    std::string path;
};

Bytes Pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto &c : b) c = static_cast<unsigned char>(rng());
    return b;
}

// The reference: every call goes to the file, as the host's handle did before it kept a
// window (pread at the handle's position, fstat for the end).
struct PlainFile {
    IOHandleRec rec;
    int fd;
    uint64_t pos = 0;

    static PlainFile *of(IOHandle h) { return reinterpret_cast<PlainFile *>(h); }
    static IOERR close(IOHandle) { return IOERR_OK; }
    static IOERR read(IOHandle h, void *dst, uint32_t size, uint32_t *count)
    {
        PlainFile *f = of(h);
        uint32_t done = 0;
        while (done < size) {
            ssize_t n = pread(f->fd, static_cast<char *>(dst) + done, size - done, off_t(f->pos + done));
            if (n < 0) { *count = done; return IOERR_READ; }
            if (n == 0) break;
            done += uint32_t(n);
        }
        f->pos += done;
        *count = done;
        return IOERR_OK;
    }
    static IOERR write(IOHandle, const void *, uint32_t, uint32_t *) { return IOERR_NOTSUPPORTED; }
    static IOERR seek(IOHandle h, uint16_t origin, int32_t offset)
    {
        PlainFile *f = of(h);
        struct stat st;
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->pos) : fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
        if (origin > 2 || base < 0 || base + offset < 0) return IOERR_SEEK;
        f->pos = uint64_t(base + offset);
        return IOERR_OK;
    }
    static IOERR tell(IOHandle h, uint32_t *pos)
    {
        if (of(h)->pos > UINT32_MAX) return IOERR_TOOBIG;
        *pos = uint32_t(of(h)->pos);
        return IOERR_OK;
    }
    static IOERR getinfo(IOHandle, uint32_t, void *) { return IOERR_BADSELECTOR; }
    static constexpr IOHandleProcs kProcs = {close, read, write, seek, tell, getinfo, nullptr};

    explicit PlainFile(int d) : rec{&kProcs}, fd(d) {}
    IOHandle handle() { return &rec; }
};

// One step of a sequence, on the handle itself or on a buffered stream over it.
struct Op {
    enum Kind { Read, Seek, Tell, Getc, CharSeek, CharTell, BlockRead, BlockSeek } kind;
    int64_t a = 0;  // size, or offset
    int b = 0;      // origin, or repeat count for Getc
};

// Runs the steps and writes down everything the caller could observe.
std::string Transcript(IOHandle h, const std::vector<Op> &ops)
{
    std::ostringstream out;
    VwCharStream *s = VwBlockToChar(h);
    std::vector<unsigned char> buf;
    for (const Op &op : ops) {
        switch (op.kind) {
        case Op::Read: {
            buf.assign(size_t(op.a), 0);
            uint32_t n = 0;
            IOERR e = h->procs->read(h, buf.data(), uint32_t(op.a), &n);
            out << "read " << e << ' ' << n << ':';
            for (uint32_t i = 0; i < n; ++i) out << int(buf[i]) << ',';
            break;
        }
        case Op::Seek: out << "seek " << h->procs->seek(h, uint16_t(op.b), int32_t(op.a)); break;
        case Op::Tell: {
            uint32_t p = 0;
            IOERR e = h->procs->tell(h, &p);
            out << "tell " << e << ' ' << (e ? 0 : p);
            break;
        }
        case Op::Getc:
            out << "getc";
            for (int i = 0; i < op.b; ++i) out << ' ' << vxgetc(s);
            break;
        case Op::CharSeek: out << "cseek " << VwCharSeek(s, int32_t(op.a), int16_t(op.b)); break;
        case Op::CharTell: out << "ctell " << VwCharTell(s); break;
        case Op::BlockRead: {
            buf.assign(size_t(op.a), 0);
            uint16_t n = 0;
            int r = VwBlockRead(h, buf.data(), uint16_t(op.a), &n);
            out << "bread " << r << ' ' << n << ':';
            for (uint16_t i = 0; i < n; ++i) out << int(buf[i]) << ',';
            break;
        }
        case Op::BlockSeek: out << "bseek " << VwBlockSeek(h, int32_t(op.a), uint16_t(op.b)); break;
        }
        out << '\n';
    }
    VwCharToBlock(s);
    return out.str();
}

// The same steps on a window handle (opened by path and from a descriptor) and on the
// reference; the first differing line says where they part.
void ExpectSameAsReference(const std::string &path, const std::vector<Op> &ops, const std::string &what)
{
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    PlainFile ref(fd);
    const std::string want = Transcript(ref.handle(), ops);
    // The caller's descriptor stands anywhere: the handle reads from the start of the file
    // and leaves the caller's offset alone.
    lseek(fd, 1234, SEEK_SET);
    IOSpecFd fdSpec = {fd, nullptr};
    for (uint32_t type : {uint32_t(IOTYPE_PATH), uint32_t(IOTYPE_FD)}) {
        IOHandle h = nullptr;
        ASSERT_EQ(IOOpen(&h, type, type == IOTYPE_PATH ? static_cast<const void *>(path.c_str()) : &fdSpec, IOOPEN_READ), IOERR_OK);
        const std::string got = Transcript(h, ops);
        h->procs->close(h);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1234) << what;
        if (got != want) {
            std::istringstream g(got), w(want);
            std::string gl, wl;
            int line = 0;
            while (std::getline(g, gl) && std::getline(w, wl) && gl == wl) ++line;
            ADD_FAILURE() << what << (type == IOTYPE_PATH ? " (path)" : " (descriptor)") << ": step " << line
                          << "\n  window:    " << gl.substr(0, 200) << "\n  reference: " << wl.substr(0, 200);
        }
    }
    close(fd);
}

// The buffered stream's own cases, as sequences of steps (end of data held until a seek,
// seeks inside the buffer, relative and end seeks, past the end, a refill after a foreign
// block read, a foreign seek under buffered bytes).
const std::vector<std::vector<Op>> kStreamSequences = {
    {{Op::Getc, 0, 3}, {Op::CharSeek, 0, 0}, {Op::Getc, 0, 2}},
    {{Op::Getc, 0, 11}, {Op::CharSeek, 0, 0}, {Op::Getc, 0, 1}, {Op::CharTell}},
    {{Op::Getc, 0, 6}, {Op::CharSeek, -2, 1}, {Op::Getc, 0, 1}, {Op::CharSeek, -7, 2}, {Op::CharTell}, {Op::Getc, 0, 1},
     {Op::CharSeek, 3, 3}, {Op::Getc, 0, 1}},
    {{Op::CharSeek, 500, 0}, {Op::Getc, 0, 2}, {Op::CharSeek, -1, 0}, {Op::CharSeek, 9, 0}, {Op::Getc, 0, 1}},
    {{Op::Getc, 0, 2049}, {Op::Getc, 0, 1}},
    {{Op::Getc, 0, 2048}, {Op::BlockSeek, 4000, 0}, {Op::BlockRead, 16}, {Op::Getc, 0, 2048}, {Op::Tell}},
    {{Op::Getc, 0, 1}, {Op::BlockSeek, 50, 0}, {Op::Getc, 0, 1}, {Op::Tell}},
    {{Op::CharSeek, -7, 2}, {Op::CharTell}, {Op::Getc, 0, 8}, {Op::BlockSeek, -65537, 2}, {Op::BlockRead, 4096}},
    {{Op::CharSeek, int64_t(kWindow) - 3, 0}, {Op::Getc, 0, 2100}, {Op::CharTell}, {Op::CharSeek, -4000, 1},
     {Op::Getc, 0, 5}},
};

const size_t kSizes[] = {0, 1, 100, 2048, 5000, kWindow - 1, kWindow, kWindow + 1, 3 * kWindow + 17};

TEST(Window, StreamSequencesMatchAReadPerCall)
{
    TempDir d;
    for (size_t size : kSizes) {
        std::string p = d.file("f" + std::to_string(size), Pattern(size, unsigned(size)));
        for (size_t i = 0; i < kStreamSequences.size(); ++i)
            ExpectSameAsReference(p, kStreamSequences[i], "size " + std::to_string(size) + ", sequence " + std::to_string(i));
    }
}

TEST(Window, RandomReadsAndSeeksAtTheEdgesMatchAReadPerCall)
{
    TempDir d;
    std::mt19937 rng(20261224);
    for (size_t size : kSizes) {
        std::string p = d.file("f" + std::to_string(size), Pattern(size, unsigned(size) + 1));
        // Offsets that matter: the start, either side of the window's edge and of the end.
        const int64_t edges[] = {0, int64_t(kWindow), int64_t(size)};
        for (int round = 0; round < 20; ++round) {
            std::vector<Op> ops;
            for (int i = 0; i < 30; ++i) {
                int64_t near = edges[rng() % 3] + int64_t(rng() % 9) - 4;
                switch (rng() % 6) {
                case 0: ops.push_back({Op::Seek, near, 0}); break;
                case 1: ops.push_back({Op::Seek, near - int64_t(size), 2}); break;
                case 2: ops.push_back({Op::Seek, int64_t(rng() % 5000) - 2500, 1}); break;
                case 3: ops.push_back({Op::Tell}); break;
                default: {
                    static const int64_t sizes[] = {0, 1, 3, 7, 2048, 4096, 9000, int64_t(kWindow) + 5};
                    ops.push_back({Op::Read, sizes[rng() % 8]});
                }
                }
            }
            ExpectSameAsReference(p, ops, "size " + std::to_string(size) + ", round " + std::to_string(round));
        }
    }
}

// A file rewritten shorter under an open handle: the window keeps what it read, reads past
// it see the file as it is now, and the end is where the file now ends, except for a file
// the window held entirely, whose end stays where it was read.
TEST(Window, FileThatShrinksAfterOpen)
{
    TempDir d;
    struct Case {
        size_t before, after;
        uint64_t end;  // where a seek from the end lands afterwards
    } cases[] = {
        {3 * kWindow, kWindow + 1000, kWindow + 1000},
        {3 * kWindow, 100, 100},
        {1000, 10, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.before) + " to " + std::to_string(c.after));
        const Bytes old = Pattern(c.before, 7);
        std::string p = d.file("shrinks", old);
        IOHandle h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOTYPE_PATH, p.c_str(), IOOPEN_READ), IOERR_OK);
        d.file("shrinks", Bytes(c.after, 0xEE));  // truncated and rewritten in place

        const uint32_t held = uint32_t(std::min<size_t>(c.before, kWindow));
        Bytes buf(held + 4000);
        uint32_t n = 0;
        ASSERT_EQ(h->procs->read(h, buf.data(), held, &n), IOERR_OK);
        ASSERT_EQ(n, held);
        EXPECT_TRUE(std::equal(old.begin(), old.begin() + held, buf.begin()));
        ASSERT_EQ(h->procs->read(h, buf.data(), 4000, &n), IOERR_OK);
        const uint32_t past = c.after > held && c.before > held ? uint32_t(std::min<size_t>(4000, c.after - held)) : 0;
        EXPECT_EQ(n, past);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(buf[i], 0xEE) << i;
        ASSERT_EQ(h->procs->seek(h, 2, 0), IOERR_OK);
        uint32_t pos = 0;
        ASSERT_EQ(h->procs->tell(h, &pos), IOERR_OK);
        EXPECT_EQ(pos, c.end);
        h->procs->close(h);
    }
}

// 5 GiB with no data blocks: positions past 32 bits cannot be told, end-relative reads
// still work, and identification reads a bounded part of it.
TEST(Window, SparseFileBeyondThirtyTwoBits)
{
    TempDir d;
    std::string p = d.path + "/sparse";
    int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const off_t size = off_t(5) << 30;
    ASSERT_EQ(pwrite(fd, "GIF89a", 6, 0), 6);
    ASSERT_EQ(pwrite(fd, "TAIL", 4, size - 4), 4);
    close(fd);

    IOHandle h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOTYPE_PATH, p.c_str(), IOOPEN_READ), IOERR_OK);
    uint32_t pos = 0;
    ASSERT_EQ(h->procs->seek(h, 2, -4), IOERR_OK);
    EXPECT_EQ(h->procs->tell(h, &pos), IOERR_TOOBIG);
    char tail[8] = {};
    uint32_t n = 0;
    ASSERT_EQ(h->procs->read(h, tail, 8, &n), IOERR_OK);
    EXPECT_EQ(std::string(tail, n), "TAIL");
    ASSERT_EQ(h->procs->seek(h, 0, 2), IOERR_OK);  // back inside the window
    ASSERT_EQ(h->procs->read(h, tail, 4, &n), IOERR_OK);
    EXPECT_EQ(std::string(tail, n), "F89a");
    h->procs->close(h);

    const auto start = std::chrono::steady_clock::now();
    FileId id = 0;
    EXPECT_EQ(FIIdFile(IOTYPE_PATH, p.c_str(), 0, &id), 0);
    EXPECT_EQ(id, 1503);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // against a scan of 5 GiB
}

TEST(OpenFlags, DevicesOnlyWhenAskedAndNeverFifosOrSockets)
{
    TempDir d;
    std::string fifo = d.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sock = d.path + "/sock";
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    for (const std::string &p : {fifo, sock}) {
        IOHandle h = nullptr;
        EXPECT_EQ(IOOpen(&h, IOTYPE_PATH, p.c_str(), IOOPEN_READ | IOOPEN_DEVICES), IOERR_NOTREGULAR) << p;
    }
    close(s);

    IOHandle h = nullptr;
    EXPECT_EQ(IOOpen(&h, IOTYPE_PATH, "/dev/zero", IOOPEN_READ), IOERR_NOTREGULAR);
    ASSERT_EQ(IOOpen(&h, IOTYPE_PATH, "/dev/zero", IOOPEN_READ | IOOPEN_DEVICES), IOERR_OK);
    Bytes buf(kWindow + 100, 1);
    uint32_t n = 0;
    ASSERT_EQ(h->procs->read(h, buf.data(), uint32_t(buf.size()), &n), IOERR_OK);  // across the window
    EXPECT_EQ(n, buf.size());
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), std::ptrdiff_t(buf.size()));
    h->procs->close(h);

    ASSERT_EQ(IOOpen(&h, IOTYPE_PATH, "/dev/null", IOOPEN_READ | IOOPEN_DEVICES), IOERR_OK);
    ASSERT_EQ(h->procs->read(h, buf.data(), 10, &n), IOERR_OK);
    EXPECT_EQ(n, 0u);
    FileId id = 0;
    FIIdHandle(h, &id);
    EXPECT_EQ(id, FI_UNKNOWN);
    h->procs->close(h);
}

// O_NOATIME is the owner's privilege: for anyone else the file opens the ordinary way.
TEST(OpenFlags, NoAtimeKeepsTheAccessTimeAndFallsBackForOthersFiles)
{
    TempDir d;
    std::string p = d.file("kept", Pattern(100, 3));
    auto readWith = [&](uint32_t flags) {
        const timespec old[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};  // older than the change time
        utimensat(AT_FDCWD, p.c_str(), old, 0);
        IOHandle h = nullptr;
        EXPECT_EQ(IOOpen(&h, IOTYPE_PATH, p.c_str(), flags), IOERR_OK);
        h->procs->close(h);
        struct stat st;
        stat(p.c_str(), &st);
        return st.st_atim.tv_sec;
    };
    if (readWith(IOOPEN_READ) == 1000000000) GTEST_SKIP() << "this file system does not update access times";
    EXPECT_EQ(readWith(IOOPEN_READ | IOOPEN_NOATIME), 1000000000);

    // A file of someone else's: as an unprivileged user the flag is refused and dropped.
    const char *other = "/etc/passwd";
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
        IOHandle h = nullptr;
        IOERR e = IOOpen(&h, IOTYPE_PATH, other, IOOPEN_READ | IOOPEN_NOATIME);
        if (e == IOERR_OK) h->procs->close(h);
        _exit(e == IOERR_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The system-call budget, counted by strace around each identification of a child that is
// this test program run again: it identifies the files named on its command line, each
// between two marker calls (an access of a path that cannot exist), and exits.
void MarkCall(const char *what, int i)
{
    char p[64];
    std::snprintf(p, sizeof p, "/nonexistent-vyfi-%s-%d", what, i);
    (void)access(p, F_OK);
}

[[maybe_unused]] const bool kBudgetChild = [] {
    const char *list = std::getenv("VYFI_BUDGET_FILES");
    if (!list) return false;
    std::istringstream in(list);
    std::string p;
    FileId id = 0;
    for (int i = 0; std::getline(in, p, '\n'); ++i) {
        if (i == 0) FIIdFile(IOTYPE_PATH, p.c_str(), 0, &id);  // first use: the allocator settles in
        MarkCall("begin", i);
        FIIdFile(IOTYPE_PATH, p.c_str(), 0, &id);
        MarkCall("end", i);
    }
    std::fflush(nullptr);
    _exit(0);
}();

// AddressSanitizer's allocator maps its own memory as it goes; those calls are its, not the
// handle's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

bool IsMemoryMapping(const std::string &line)
{
    for (const char *call : {" mmap(", " munmap(", " madvise(", " mprotect("})
        if (line.find(call) != std::string::npos) return true;
    return false;
}

TEST(Window, SmallFileIdentifiedInFiveSystemCalls)
{
    if (system("strace -V > /dev/null 2>&1") != 0) FAIL() << "strace is not installed (make deps installs it)";
    TempDir d;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of plain text\n";
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"empty", {}},
        {"one", {'x'}},
        {"picture.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
        {"notes.txt", Bytes(text.begin(), text.begin() + 60000)},
        {"page.html", Bytes{'<', 'h', 't', 'm', 'l', '>', '<', 'b', 'o', 'd', 'y', '>', 'x'}},
        {"noise.bin", Pattern(10000, 9)},
        {"window.bin", Pattern(kWindow, 10)},  // exactly the window
        {"zeros", Bytes(kWindow, 0)},
    };
    std::string list;
    for (const auto &[name, bytes] : files) list += d.file(name, bytes) + "\n";
    const std::string log = d.path + "/strace.log";
    const std::string cmd = "VYFI_BUDGET_FILES='" + list + "' strace -f -qq -o " + log + " /proc/" +
                            std::to_string(getpid()) + "/exe > " + d.path + "/child.out 2>&1";
    int rc = system(cmd.c_str());
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> calls;
    int file = -1;
    bool sawAny = false;
    while (std::getline(in, line)) {
        if (line.find("ptrace") != std::string::npos && line.find("EPERM") != std::string::npos)
            GTEST_SKIP() << "tracing is not permitted here";
        if (line.find("/nonexistent-vyfi-begin-") != std::string::npos) {
            file = std::atoi(line.c_str() + line.find("begin-") + 6);
            calls.clear();
            continue;
        }
        if (line.find("/nonexistent-vyfi-end-") != std::string::npos) {
            sawAny = true;
            std::string all;
            for (const std::string &c : calls) all += "\n  " + c.substr(0, 120);
            EXPECT_LE(calls.size(), 5u) << files[size_t(file)].first << ":" << all;
            file = -1;
            continue;
        }
        if (file >= 0 && !(kSanitizerAllocator && IsMemoryMapping(line))) calls.push_back(line);
    }
    ASSERT_TRUE(sawAny) << "no trace (strace exit " << rc << ")";
}

}  // namespace

// Reads past the window, traced the same way: a child that is this program run again opens
// the file named, reads at the offsets given (counted from the end when negative), each read
// between two marker calls, and prints what each read got.
[[maybe_unused]] const bool kTailChild = [] {
    const char *file = std::getenv("VYFI_TAIL_FILE");
    const char *reads = std::getenv("VYFI_TAIL_READS");
    if (!file || !reads) return false;
    IOHandle h = nullptr;
    if (IOOpen(&h, IOTYPE_PATH, file, IOOPEN_READ) != IOERR_OK) _exit(3);
    std::istringstream in(reads);
    std::vector<unsigned char> buf(4096);
    long at = 0;
    for (int i = 0; in >> at; ++i) {
        MarkCall("begin", i);
        uint32_t n = 0;
        IOERR e = h->procs->seek(h, at < 0 ? 2 : 0, int32_t(at));
        if (e == IOERR_OK) e = h->procs->read(h, buf.data(), uint32_t(buf.size()), &n);
        MarkCall("end", i);
        std::printf("%d %u\n", int(e), n);
    }
    h->procs->close(h);
    std::fflush(nullptr);
    _exit(0);
}();

// A regular file answers a read past the window with the bytes it has: one read, also where
// that read stops short at the file's end, and nothing else but the look at its size that a
// seek from the end makes.
TEST(Window, ReadPastTheWindowIsOneCallEvenAtTheEnd)
{
    if (system("strace -V > /dev/null 2>&1") != 0) FAIL() << "strace is not installed (make deps installs it)";
    TempDir d;
    const size_t size = 3 * kWindow + 100;
    const std::string p = d.file("large", Pattern(size, 11));
    struct Case {
        long at;
        uint32_t got;       // what the 4096-byte read gets
        size_t fstats;      // looks at the size: one for a seek from the end
    } cases[] = {
        {-6, 6, 1},                       // the last bytes, a short read at the end
        {-5000, 4096, 1},                 // a whole read near the end
        {long(kWindow) + 10, 4096, 0},    // just past the window
        {long(size) - 100, 100, 0},       // cut short by the end, counted from the start
        {long(size) + 10, 0, 0},          // past the end: the read finds nothing
    };
    std::string reads;
    for (const Case &c : cases) reads += std::to_string(c.at) + " ";
    const std::string log = d.path + "/strace.log", out = d.path + "/child.out";
    const std::string cmd = "VYFI_TAIL_FILE='" + p + "' VYFI_TAIL_READS='" + reads + "' strace -f -qq -o " + log +
                            " /proc/" + std::to_string(getpid()) + "/exe > " + out + " 2>&1";
    int rc = system(cmd.c_str());
    std::ifstream results(out);
    std::ifstream in(log);
    std::string line;
    std::vector<std::vector<std::string>> calls(std::size(cases));
    int current = -1;
    bool sawEnd = false;
    while (std::getline(in, line)) {
        if (line.find("ptrace") != std::string::npos && line.find("EPERM") != std::string::npos)
            GTEST_SKIP() << "tracing is not permitted here";
        if (line.find("/nonexistent-vyfi-begin-") != std::string::npos) {
            current = std::atoi(line.c_str() + line.find("begin-") + 6);
            continue;
        }
        if (line.find("/nonexistent-vyfi-end-") != std::string::npos) {
            current = -1;
            sawEnd = true;
            continue;
        }
        if (current >= 0 && size_t(current) < calls.size() && !(kSanitizerAllocator && IsMemoryMapping(line)))
            calls[size_t(current)].push_back(line);
    }
    ASSERT_TRUE(sawEnd) << "no trace (strace exit " << rc << ")";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("read at " + std::to_string(cases[i].at));
        int e = -1;
        uint32_t n = 0;
        ASSERT_TRUE(results >> e >> n);
        EXPECT_EQ(e, 0);
        EXPECT_EQ(n, cases[i].got);
        size_t reads = 0, fstats = 0;
        std::string all;
        for (const std::string &c : calls[i]) {
            all += "\n  " + c.substr(0, 120);
            if (c.find("pread64(") != std::string::npos) ++reads;
            if (c.find("fstat") != std::string::npos) ++fstats;
        }
        EXPECT_EQ(reads, 1u) << all;
        EXPECT_EQ(fstats, cases[i].fstats) << all;
        EXPECT_EQ(calls[i].size(), reads + fstats) << all;
    }
}

// The PRONOM signature engine: loading and compiling the shipped signature files (warm, and as
// the first use in a fresh process), and matching
// files of a few families against them (a fixed BOF signature, text that only variable
// sequences can claim, noise that none can, an OLE2 document through its container, an
// EOF-anchored format, small and large, and a ZIP archive's end), all in memory.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "cfb_build.h"
#include "pr_embed.h"
#include "pr_identify.h"
#include "pr_load.h"
#include "pr_pack.h"
#include "vykio.h"
#include "vykpronom.h"

namespace {

// Both shipped files as XML, parsed and compiled: what a caller's own signature file costs.
std::unique_ptr<pronom::Db> LoadShippedXml()
{
    const pronom::Limits lim;
    std::string err;
    pronom::Blob b = pronom::ShippedBinary(), c = pronom::ShippedContainer();
    auto db = pronom::LoadBinary(b.data, b.size, lim, err);
    if (db && pronom::LoadContainer(*db, c.data, c.size, lim, err)) pronom::BuildIndex(*db);
    return db;
}

// The same signatures from the form the build packed them in, as the first use of a process
// reads them.
std::unique_ptr<pronom::Db> loadShipped()
{
    std::string err;
    pronom::Blob p = pronom::ShippedPacked();
    auto db = pronom::UnpackDb(p.data, p.size, err);
    if (db) pronom::BuildIndex(*db);
    return db;
}

const pronom::Db &shipped()
{
    static const std::unique_ptr<pronom::Db> db = loadShipped();
    return *db;
}

// Read and index both shipped files, as the first identification of a process does.
void BM_PronomLoadShipped(benchmark::State &st)
{
    for (auto _ : st) {
        auto db = loadShipped();
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_PronomLoadShipped)->Unit(benchmark::kMillisecond);

// Parse and compile both shipped files from their XML.
void BM_PronomLoadXml(benchmark::State &st)
{
    for (auto _ : st) {
        auto db = LoadShippedXml();
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_PronomLoadXml)->Unit(benchmark::kMillisecond);

// The first use in a fresh process, where the heap is new and the embedded files not yet
// touched: a forked child asks the library for its signatures (loading them, as a first
// identification does) and reports the time that took.  Nothing in this process uses the
// library's own loaded signatures, so every child loads them.
void BM_PronomFirstUseInChild(benchmark::State &st)
{
    for (auto _ : st) {
        int fd[2];
        if (pipe(fd) != 0) {
            st.SkipWithError("pipe");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            FIPronomInfo info{};
            info.size = sizeof info;
            char err[256];
            const auto t0 = std::chrono::steady_clock::now();
            const int rc = FIPronomGetInfo(&info, err, sizeof err);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double out = rc == 0 ? s : -1;
            _exit(write(fd[1], &out, sizeof out) == sizeof out ? 0 : 1);
        }
        close(fd[1]);
        double s = -1;
        const bool got = pid > 0 && read(fd[0], &s, sizeof s) == sizeof s;
        close(fd[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (!got || s < 0) {
            st.SkipWithError("child");
            return;
        }
        st.SetIterationTime(s);
    }
}
BENCHMARK(BM_PronomFirstUseInChild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

void matchLoop(benchmark::State &st, const std::string &data, const char *name)
{
    const pronom::Db &db = shipped();
    const pronom::Limits lim;
    IOSpecMemory spec{data.data(), data.size(), name};
    IOHandle h = nullptr;
    if (IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) {
        st.SkipWithError("open");
        return;
    }
    std::string ext;
    if (const char *dot = name ? std::strrchr(name, '.') : nullptr) ext = dot + 1;
    size_t found = 0;
    for (auto _ : st) {
        pronom::Outcome o;
        pronom::IdentifyHandle(db, h, ext, lim, o);
        found = o.found.size();
        benchmark::DoNotOptimize(found);
    }
    st.counters["formats"] = double(found);
    h->procs->close(h);
}

std::string noise(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char &c : s) {
        x = x * 1103515245 + 12345;
        c = char(x >> 24);
    }
    return s;
}

std::string text(size_t n)
{
    std::string s;
    while (s.size() < n) s += "The quick brown fox jumps over the lazy dog, the file format report of 2026.\n";
    return s.substr(0, n);
}

void BM_PronomPng(benchmark::State &st)
{
    matchLoop(st, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + noise(4000) + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12),
              "a.png");
}
void BM_PronomText4K(benchmark::State &st) { matchLoop(st, text(4096), "notes.txt"); }
void BM_PronomNoise64K(benchmark::State &st) { matchLoop(st, noise(65536), "random.bin"); }
void BM_PronomNoise1M(benchmark::State &st) { matchLoop(st, noise(1 << 20), "random.bin"); }
void BM_PronomPdf(benchmark::State &st)
{
    matchLoop(st, "%PDF-1.4\n" + text(20000) + "\nstartxref\n1234\n%%EOF\n", "a.pdf");
}
// A large PDF: its end, read first as far as the EOF probes reach, is read whole for the
// EOF-anchored sequences of its candidates.
void BM_PronomPdf1M(benchmark::State &st)
{
    matchLoop(st, "%PDF-1.4\n" + noise(1 << 20) + "\nstartxref\n1234\n%%EOF\n", "a.pdf");
}
// A ZIP archive's end: the end record, and central directory entries anywhere in the 64 KiB
// before it, which the ZIP signature's EOF sequence looks for at every place.  (Its offsets lead
// nowhere, so the container itself is refused at once.)
void BM_PronomZipEnd(benchmark::State &st)
{
    std::string z = std::string("PK\x03\x04", 4) + noise(200000);
    for (int i = 0; i < 1000; ++i) z += std::string("PK\x01\x02", 4) + noise(42);
    z += std::string("PK\x05\x06", 4) + std::string(18, '\0');
    matchLoop(st, z, "a.zip");
}
void BM_PronomOle2Word(benchmark::State &st)
{
    const cfbtest::Bytes doc = cfbtest::GsfWrite({{"WordDocument", cfbtest::Bytes(4096, 0)}});
    matchLoop(st, std::string(doc.begin(), doc.end()), "a.doc");
}
BENCHMARK(BM_PronomPng);
BENCHMARK(BM_PronomText4K);
BENCHMARK(BM_PronomNoise64K);
BENCHMARK(BM_PronomNoise1M);
BENCHMARK(BM_PronomPdf);
BENCHMARK(BM_PronomPdf1M);
BENCHMARK(BM_PronomZipEnd);
BENCHMARK(BM_PronomOle2Word);

}  // namespace

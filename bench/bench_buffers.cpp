// Identifications per second over files held in memory, for the comparison with the
// WebAssembly module (make bench-wasm): the same buffers, each identified as the module does
// it (through a read function, IOTYPE_READER) and, for reference, as a block of memory.
//
//     vyfi_bench_buffers FILE...    prints one JSON object per way of reading
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vykfi.h"
#include "vykio.h"

namespace {

struct File {
    std::string name;
    std::vector<unsigned char> data;
};

int32_t readBuffer(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    const auto *f = static_cast<const File *>(ctx);
    *got = 0;
    if (at < f->data.size()) {
        *got = uint32_t(std::min<uint64_t>(size, f->data.size() - at));
        std::memcpy(dst, f->data.data() + at, *got);
    }
    return 0;
}

unsigned identifyOne(const File &f, bool reader)
{
    FIResult r{};
    r.size = sizeof r;
    IOSpecReader rs{readBuffer, const_cast<File *>(&f), f.data.size(), f.name.c_str()};
    IOSpecMemory ms{f.data.data(), f.data.size(), f.name.c_str()};
    if (reader) FIIdentify(IOTYPE_READER, &rs, IOOPEN_READ, &r);
    else FIIdentify(IOTYPE_MEMORY, &ms, IOOPEN_READ, &r);
    return r.id;
}

// Rounds over every file until a second has passed (at least three rounds); the best of
// three such runs.
void run(const std::vector<File> &files, bool reader)
{
    // The file IDs of one round, which the two ways of reading must agree on.
    unsigned long ids = 0;
    for (const File &f : files) ids = (ids * 31 + identifyOne(f, reader)) % 1000000007ul;
    double best = 0;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        long n = 0;
        double secs = 0;
        for (int round = 0; round < 3 || secs < 1.0; ++round) {
            for (const File &f : files) (void)identifyOne(f, reader);
            n += long(files.size());
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (round > 100000) break;
        }
        best = std::max(best, double(n) / secs);
    }
    std::printf("{\"engine\":\"native\",\"handle\":\"%s\",\"files\":%zu,\"per_second\":%.0f,\"ids\":%lu}\n",
                reader ? "reader" : "memory", files.size(), best, ids);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<File> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        files.push_back({argv[i], std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})});
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: vyfi_bench_buffers FILE...\n");
        return 2;
    }
    run(files, true);
    run(files, false);
    return 0;
}

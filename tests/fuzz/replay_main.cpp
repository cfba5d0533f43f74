// Runs a fuzz target without libFuzzer: every file of a seed corpus as it is, then a fixed
// number of deterministic mutations of them (seeded generator), so the normal and the
// sanitizer builds exercise the target on every test run.
//
//   replay CORPUS_DIR [RUNS] [SEED]
//
// The mutations favour what breaks compound files: 32-bit words set to sector numbers near
// the file's size or to the end and free marks, cuts, appended bytes, spliced sectors.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<unsigned char>;

void Put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = (unsigned char)(v >> (8 * i));
}

Bytes Mutate(const std::vector<Bytes> &seeds, std::mt19937 &rng)
{
    Bytes b = seeds[rng() % seeds.size()];
    const int edits = 1 + int(rng() % 6);
    for (int k = 0; k < edits; ++k) {
        const size_t n = b.size();
        switch (rng() % 9) {
        case 0:  // flip a bit
            if (n) b[rng() % n] ^= (unsigned char)(1u << (rng() % 8));
            break;
        case 1: {  // a byte to a value that matters
            static const unsigned char values[] = {0, 1, 2, 5, 6, 7, 8, 9, 12, 0x7F, 0x80, 0xFE, 0xFF};
            if (n) b[rng() % n] = values[rng() % sizeof values];
            break;
        }
        case 2:
        case 3: {  // an aligned word to a sector number or a mark
            if (n < 4) break;
            const uint32_t sectors = uint32_t(n / 512);
            const uint32_t values[] = {0, 1, 2, sectors ? sectors - 1 : 0, sectors, sectors + 1,
                                       0xFFFFFFFA, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF,
                                       0x7FFFFFFF, uint32_t(rng() % (sectors + 8))};
            Put32(b, (rng() % (n / 4)) * 4, values[rng() % (sizeof values / sizeof values[0])]);
            break;
        }
        case 4:  // cut
            if (n) b.resize(rng() % n);
            break;
        case 5: {  // append
            size_t add = rng() % 1100;
            for (size_t i = 0; i < add; ++i) b.push_back((unsigned char)rng());
            break;
        }
        case 6: {  // copy one 512-byte block over another (a sector duplicated)
            if (n < 1024) break;
            size_t from = (rng() % (n / 512)) * 512, to = (rng() % (n / 512)) * 512;
            std::copy(b.begin() + from, b.begin() + from + 512, b.begin() + to);
            break;
        }
        case 7: {  // splice: the start of this seed, the rest of another
            const Bytes &o = seeds[rng() % seeds.size()];
            size_t cut = n ? rng() % n : 0;
            b.resize(cut);
            if (!o.empty()) b.insert(b.end(), o.begin() + std::min(cut, o.size()), o.end());
            break;
        }
        default: {  // a run of random bytes
            if (!n) break;
            size_t at = rng() % n, len = std::min<size_t>(1 + rng() % 16, n - at);
            for (size_t i = 0; i < len; ++i) b[at + i] = (unsigned char)rng();
            break;
        }
        }
    }
    return b;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [RUNS] [SEED]\n", argv[0]);
        return 2;
    }
    const long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2000;
    const unsigned long seed = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;

    std::vector<std::filesystem::path> paths;
    for (const auto &e : std::filesystem::directory_iterator(argv[1]))
        if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> seeds;
    for (const auto &p : paths) {
        std::ifstream in(p, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "%s: no seeds in %s\n", argv[0], argv[1]);
        return 1;
    }
    std::mt19937 rng{uint32_t(seed)};
    for (long i = 0; i < runs; ++i) {
        Bytes b = Mutate(seeds, rng);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::printf("%zu seeds and %ld mutations run\n", seeds.size(), runs);
    return 0;
}

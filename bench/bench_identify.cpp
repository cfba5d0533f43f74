// Identification cost per file: the whole table walk over in-memory files of a few kinds.
#include <benchmark/benchmark.h>

#include "memfile.h"

using namespace vytest;

static void identifyLoop(benchmark::State &state, const Bytes &data, const char *name)
{
    MemFile f(data, name);
    for (auto _ : state) {
        FileId id = 0;
        FIIdHandle(f.handle(), &id);
        benchmark::DoNotOptimize(id);
    }
}

static void BM_Png(benchmark::State &st)
{
    identifyLoop(st, bytes({0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10}) + fill(4000, 1), "a.png");
}
static void BM_PlainText(benchmark::State &st)
{
    Bytes text;
    for (int i = 0; i < 200; ++i) text = text + bytes("The quick brown fox jumps over the lazy dog.\r\n");
    identifyLoop(st, text, "notes.txt");
}
static void BM_Binary(benchmark::State &st)
{
    Bytes b(65536);
    uint32_t x = 12345;
    for (auto &c : b) { x = x * 1103515245 + 12345; c = (unsigned char)(x >> 24); }
    identifyLoop(st, b, "random.bin");
}
static void BM_Empty(benchmark::State &st) { identifyLoop(st, Bytes{}, "empty"); }

BENCHMARK(BM_Png);
BENCHMARK(BM_PlainText);
BENCHMARK(BM_Binary);
BENCHMARK(BM_Empty);

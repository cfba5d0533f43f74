// Hostile input through the whole table walk: files built to match each row, then damaged
// (bytes flipped, lengths and offsets set to extremes, cut short, padded).  Under the
// sanitizers this catches reads outside the file's data; everywhere it checks that the walk
// ends, leaves the handle at 0, and that no answer depends on the file identified before.
#include <gtest/gtest.h>

#include <thread>

#include "memfile.h"
#include "table_rows.h"

using namespace vytest;

namespace {

struct Rng {
    uint32_t x;
    uint32_t next() { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; }
    size_t below(size_t n) { return n ? next() % n : 0; }
};

Bytes Damage(Bytes b, Rng &r)
{
    switch (r.below(6)) {
    case 0:  // flip a few bytes near the start, where headers live
        for (int i = 0, n = 1 + int(r.below(4)); i < n && !b.empty(); ++i) b[r.below(std::min<size_t>(b.size(), 700))] ^= uint8_t(1 + r.below(255));
        break;
    case 1: {  // a length, count or offset field set to an extreme
        static const uint32_t extremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        uint32_t v = extremes[r.below(std::size(extremes))];
        size_t at = r.below(std::min<size_t>(b.size() + 1, 600));
        if (b.size() < at + 4) b.resize(at + 4, 0);
        bool big = r.below(2);
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
        break;
    }
    case 2:  // cut short
        b.resize(r.below(b.size() + 1));
        break;
    case 3:  // padded far beyond the headers
        b.resize(b.size() + 1 + r.below(6000), uint8_t(r.below(2) ? 0xFF : r.below(256)));
        break;
    case 4: {  // a run of random bytes somewhere
        size_t at = r.below(b.size() + 1), n = 1 + r.below(64);
        if (b.size() < at + n) b.resize(at + n);
        for (size_t i = 0; i < n; ++i) b[at + i] = uint8_t(r.next());
        break;
    }
    default:  // a single byte removed, shifting what follows
        if (!b.empty()) b.erase(b.begin() + long(r.below(b.size())));
    }
    return b;
}

FileId IdentifyAfter(const Bytes &before, const Fixture &fx)
{
    identify(before);
    MemFile f(fx.data, fx.name);
    f.storage = fx.storage;
    std::memcpy(f.classId, fx.classId, 16);
    FileId id = 0;
    EXPECT_EQ(FIIdHandle(f.handle(), &id), 0);
    EXPECT_EQ(f.pos, 0u);
    return id;
}

}  // namespace

TEST(Hostile, DamagedFilesOfEveryRowAreAnsweredTheSameWhateverCameBefore)
{
    std::vector<Row> rows = ParseRows();
    ASSERT_FALSE(rows.empty());
    Rng r{0x9E3779B9u};
    for (const Row &row : rows) {
        for (int variant = 0; variant < 3; ++variant) {
            Fixture base = Synthesise(row, variant);
            for (int k = 0; k < 6; ++k) {
                Fixture fx = base;
                fx.data = Damage(base.data, r);
                if (r.below(3) == 0) fx.data = Damage(fx.data, r);
                FileId a = IdentifyAfter(StaleFF(), fx);
                FileId b = IdentifyAfter(StaleText(), fx);
                ASSERT_EQ(a, b) << "row " << row.number << " variant " << variant << " damage " << k;
                ASSERT_NE(a, 0);
            }
        }
    }
}

TEST(Hostile, RandomAndDegenerateFiles)
{
    Rng r{12345};
    std::vector<Bytes> inputs = {Bytes{}, fill(1, 0), fill(1, 0xFF), fill(3, 0xFF), fill(511, 0), fill(512, 0xFF),
                                 fill(2048, 0), fill(2049, 0xFF), fill(4096, 0x1A), fill(70000, 0xFF), fill(70000, 0)};
    for (int i = 0; i < 300; ++i) {
        Bytes b(r.below(5000));
        for (auto &c : b) c = uint8_t(r.next());
        inputs.push_back(b);
    }
    for (const Bytes &in : inputs) {
        Fixture fx;
        fx.data = in;
        fx.name = "input";
        FileId a = IdentifyAfter(StaleFF(), fx);
        EXPECT_EQ(a, IdentifyAfter(StaleText(), fx)) << "size " << in.size();
    }
}

// Identification from several threads at once gives each file the answer it gets alone.
TEST(Hostile, ConcurrentIdentificationsAgreeWithSequentialOnes)
{
    std::vector<Fixture> files;
    for (const Row &row : ParseRows())
        for (int variant = 0; variant < 3; ++variant) files.push_back(Synthesise(row, variant));
    files.push_back(Fixture{StaleFF(), "a", false, {}});
    files.push_back(Fixture{StaleText(), "b", false, {}});
    std::vector<FileId> alone;
    for (const Fixture &fx : files) alone.push_back(IdentifyFixture(fx));

    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 3; ++pass)
                for (size_t i = 0; i < files.size(); ++i) {
                    size_t k = (i * 7 + size_t(t) * 131 + size_t(pass) * 17) % files.size();
                    if (IdentifyFixture(files[k]) != alone[k]) mismatches[size_t(t)]++;
                }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

// The compound-file reader: against libgsf's reader on well-formed storages, and on storages
// damaged one fault at a time, each answered correctly and promptly, also on a small stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cfb_build.h"
#include "../../source/module/ut/ut_cfb.h"

using namespace cfbtest;

namespace {

int MemRead(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    const Bytes &b = *static_cast<const Bytes *>(ctx);
    *got = 0;
    if (at >= b.size()) return 0;
    *got = uint32_t(std::min<uint64_t>(size, b.size() - at));
    std::memcpy(dst, b.data() + at, *got);
    return 0;
}

cfb::Source SourceOf(const Bytes &b) { return {MemRead, const_cast<Bytes *>(&b), b.size()}; }

struct StorageCloser {
    void operator()(cfb::Storage *s) const { cfb::CloseStorage(s); }
};
using StoragePtr = std::unique_ptr<cfb::Storage, StorageCloser>;

StoragePtr open(const Bytes &b) { return StoragePtr(cfb::OpenStorage(SourceOf(b))); }

// The whole stream, read in pieces of changing size so that reads start inside sectors.
Bytes ReadAll(cfb::Storage *s, const cfb::StreamRef &ref)
{
    Bytes out;
    uint32_t piece = 1;
    for (;;) {
        unsigned char buf[5000];
        uint32_t got = 0;
        if (cfb::ReadStream(s, ref, out.size(), buf, piece, &got) != 0 || got == 0) break;
        out.insert(out.end(), buf, buf + got);
        piece = piece * 7 % 4999 + 1;
    }
    return out;
}

// Root children: name -> bytes of a stream, or nothing for a storage.
using Listing = std::map<std::string, std::optional<Bytes>>;

Listing Ours(const Bytes &file)
{
    Listing l;
    StoragePtr s = open(file);
    if (!s) return l;
    for (const std::string &name : cfb::RootChildren(s.get())) {
        cfb::StreamRef ref;
        if (cfb::FindRootStream(s.get(), name.c_str(), &ref)) l[name] = ReadAll(s.get(), ref);
        else l[name] = std::nullopt;
    }
    return l;
}

std::optional<Listing> Libgsf(const Bytes &file)
{
    gsf_init();
    GsfInput *in = gsf_input_memory_new(file.data(), gsf_off_t(file.size()), FALSE);
    GError *err = nullptr;
    GsfInfile *ole = gsf_infile_msole_new(in, &err);
    g_object_unref(in);
    if (err) g_error_free(err);
    if (!ole) return std::nullopt;
    Listing l;
    for (int i = 0; i < gsf_infile_num_children(ole); ++i) {
        std::string name = gsf_infile_name_by_index(ole, i);
        GsfInput *child = gsf_infile_child_by_index(ole, i);
        if (!child) continue;
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            l[name] = std::nullopt;
        } else {
            Bytes data(size_t(gsf_input_size(child)));
            if (!data.empty()) gsf_input_read(child, data.size(), data.data());
            l[name] = data;
        }
        g_object_unref(child);
    }
    g_object_unref(ole);
    return l;
}

Bytes RandomBytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b) c = (unsigned char)rng();
    return b;
}

// Runs fn on a thread with the given stack and fails the test if it takes longer than the
// limit (a guard against walks that grow with the square of the directory, not a benchmark).
void OnThread(size_t stack, std::chrono::milliseconds limit, const std::function<void()> &fn)
{
    struct Job {
        const std::function<void()> *fn;
    } job{&fn};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t t;
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(pthread_create(&t, &attr, [](void *p) -> void * { (*static_cast<Job *>(p)->fn)(); return nullptr; }, &job), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, limit);
}

constexpr size_t kSmallStack = 256 * 1024;
// Far above what a linear walk needs even under the sanitizers on a slow machine, far below
// what a quadratic walk of these directories or a hang costs.
constexpr std::chrono::milliseconds kLimit{5000};

const unsigned char kWord97Magic[] = {0xEC, 0xA5, 0xC1, 0x00};
const std::array<unsigned char, 16> kWordClassId = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

std::string SourceDir() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string(); }

// ---- agreement with libgsf ----

TEST(CfbReference, AgreesWithLibgsfOnSamplesAndFixtures)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto &entry : std::filesystem::directory_iterator(SourceDir() + "/samples")) {
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cfb::HasSignature(SourceOf(b))) files.emplace_back(entry.path().filename().string(), b);
    }
    ASSERT_GE(files.size(), 5u);
    files.emplace_back("streams and storages",
                       GsfWrite({{"WordDocument", Bytes(5000, 7)}, {"ObjectPool", {1, 2}, true},
                                 {"\x01" "CompObj", {3}}, {"empty", {}}, {"Book", Bytes(4095, 9)}}));
    {
        std::mt19937 rng(2);
        std::vector<GsfItem> many;
        for (int i = 0; i < 500; ++i) many.push_back({"stream " + std::to_string(i), RandomBytes(rng, rng() % 300)});
        files.emplace_back("500 streams", GsfWrite(many));
        files.emplace_back("500 streams, 4096-byte sectors", GsfWrite(many, 4096));
        // More than 109 FAT sectors: the rest are listed in extra (DIFAT) sectors.
        files.emplace_back("a stream of 8 MiB", GsfWrite({{"WordDocument", RandomBytes(rng, 8 << 20)}, {"Book", {1}}}));
        const Bytes &big = files.back().second;
        ASSERT_GT(big[0x48] | big[0x49] << 8, 0) << "no DIFAT sector written";
    }
    for (const auto &[what, file] : files) {
        std::optional<Listing> want = Libgsf(file);
        ASSERT_TRUE(want) << what;
        EXPECT_FALSE(want->empty()) << what;
        EXPECT_EQ(Ours(file), *want) << what;
        unsigned char mine[16], theirs[16] = {};
        ASSERT_TRUE(cfb::RootClassId(SourceOf(file), mine)) << what;
        GsfInput *in = gsf_input_memory_new(file.data(), gsf_off_t(file.size()), FALSE);
        GsfInfile *ole = gsf_infile_msole_new(in, nullptr);
        g_object_unref(in);
        ASSERT_TRUE(ole);
        gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), theirs);
        g_object_unref(ole);
        EXPECT_EQ(0, std::memcmp(mine, theirs, 16)) << what;
    }
}

// Random streams of random sizes on both sides of the 4096-byte cutoff, some storages, both
// sector sizes; written once by libgsf and once by our own builder, read by both readers.
TEST(CfbReference, AgreesWithLibgsfOnGeneratedStorages)
{
    std::mt19937 rng(20261224);
    for (unsigned sectorSize : {512u, 4096u}) {
        for (int round = 0; round < 24; ++round) {
            std::vector<GsfItem> items;
            std::vector<Entry> entries(1);
            entries[0].name = u"Root Entry";
            const int count = 1 + int(rng() % 24);
            for (int i = 0; i < count; ++i) {
                GsfItem it;
                it.name = "n" + std::to_string(i) + std::string(rng() % 20, char('a' + rng() % 26));
                static const size_t edges[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 8192};
                size_t size = rng() % 3 == 0 ? edges[rng() % 9] : rng() % 2 ? rng() % 4096 : 4096 + rng() % 40000;
                it.data = RandomBytes(rng, size);
                it.storage = rng() % 8 == 0;
                items.push_back(it);
                Entry e;
                e.name = u16(it.name);
                e.type = it.storage ? kStorage : kStream;
                if (!it.storage) e.data = it.data;
                entries.push_back(e);
            }
            entries[0].child = LinkBalanced(entries, 1, uint32_t(count));
            const std::string what = "sector " + std::to_string(sectorSize) + " round " + std::to_string(round);

            Bytes written = GsfWrite(items, sectorSize);
            std::optional<Listing> want = Libgsf(written);
            ASSERT_TRUE(want) << what;
            ASSERT_EQ(want->size(), size_t(count)) << what;
            EXPECT_EQ(Ours(written), *want) << what << " (written by libgsf)";

            Bytes built = build(entries, sectorSize == 4096 ? 12 : 9).bytes;
            std::optional<Listing> fromBuilt = Libgsf(built);
            ASSERT_TRUE(fromBuilt) << what;
            EXPECT_EQ(Ours(built), *fromBuilt) << what << " (built byte by byte)";
            for (const GsfItem &it : items) {  // the builder holds what it was given
                if (it.storage) continue;
                auto found = fromBuilt->find(it.name);
                ASSERT_NE(found, fromBuilt->end()) << what << " " << it.name;
                EXPECT_EQ(found->second, it.data) << what << " " << it.name;
            }
        }
    }
}

// Reads that jump back and forth inside one stream give the stream's bytes at those offsets.
TEST(CfbReference, ReadsAtAnyOffsetInAnyOrder)
{
    std::mt19937 rng(7);
    const Bytes big = RandomBytes(rng, 70000), small = RandomBytes(rng, 3000);
    const Bytes file = GsfWrite({{"big", big}, {"small", small}});
    StoragePtr s = open(file);
    ASSERT_TRUE(s);
    for (const auto *want : {&big, &small}) {
        cfb::StreamRef ref;
        ASSERT_TRUE(cfb::FindRootStream(s.get(), want == &big ? "big" : "small", &ref));
        EXPECT_EQ(ref.mini, want == &small);
        EXPECT_EQ(ref.size, want->size());
        for (int i = 0; i < 300; ++i) {
            uint64_t at = rng() % (want->size() + 10);
            uint32_t size = rng() % 5000;
            Bytes buf(size + 1);
            uint32_t got = 0;
            ASSERT_EQ(cfb::ReadStream(s.get(), ref, at, buf.data(), size, &got), 0);
            uint64_t expect = at >= want->size() ? 0 : std::min<uint64_t>(size, want->size() - at);
            ASSERT_EQ(got, expect) << at << "+" << size;
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, want->begin() + std::min<uint64_t>(at, want->size())));
        }
    }
}

// ---- names ----

TEST(CfbNames, OnlyStreamsOfExactlyThatNameDirectlyUnderTheRoot)
{
    std::vector<Entry> e(6);
    e[0].name = u"Root Entry";
    e[1].name = u"WordDocument", e[1].type = kStorage, e[1].child = 2;  // a storage of the name
    e[2].name = u"Book", e[2].data = {1};                                // inside it: not under the root
    e[3].name = u"wordDocument", e[3].data = {2};
    e[4].name = u"WordDocument\u00e9", e[4].data = {3};
    e[5].name = u"Caf\u00e9", e[5].data = {4};
    e[0].child = 3;
    e[3].left = 1;
    e[3].right = 4;
    e[4].right = 5;
    const Bytes file = build(e).bytes;
    StoragePtr s = open(file);
    ASSERT_TRUE(s);
    EXPECT_EQ(cfb::RootChildren(s.get()),
              (std::vector<std::string>{"WordDocument", "wordDocument", "WordDocument\xC3\xA9", "Caf\xC3\xA9"}));
    struct Case {
        const char *name;
        bool found;
        unsigned char first;
    } cases[] = {
        {"WordDocument", false, 0},  // only the storage has this name
        {"Book", false, 0},          // a grandchild
        {"wordDocument", true, 2},
        {"WordDocument\xC3\xA9", true, 3},
        {"Caf\xC3\xA9", true, 4},
        {"Caf\xE9", false, 0},  // not UTF-8
        {"Caf", false, 0},
        {"", false, 0},
        {"Root Entry", false, 0},
    };
    for (const Case &c : cases) {
        cfb::StreamRef ref{};
        ASSERT_EQ(cfb::FindRootStream(s.get(), c.name, &ref), c.found) << c.name;
        if (!c.found) continue;
        unsigned char b = 0;
        uint32_t got = 0;
        EXPECT_EQ(cfb::ReadStream(s.get(), ref, 0, &b, 1, &got), 0);
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(b, c.first) << c.name;
    }
}

// The name-length field counts the terminating NUL: a length of 2n bytes is n - 1 units,
// whatever the slot after them holds.  One past the 64-byte field is bounded by the field (the
// name ends at its NUL or after 32 units).
TEST(CfbNames, NameLengthCountsItsTerminator)
{
    std::vector<Entry> e(5);
    e[0].name = u"Root Entry";
    e[0].child = 1;
    e[1].name = u"Book", e[1].data = {1}, e[1].right = 2;
    e[2].name = u"WordDocument", e[2].data = {2}, e[2].right = 3;
    e[3].name = u"Book", e[3].data = {3}, e[3].right = 4;
    e[4].name = u"Ole", e[4].data = {4};
    File f = build(e);
    f.put16(f.entryAt(1) + 0x40, 0xFFFF);  // far too long: the NUL still ends it
    f.put16(f.entryAt(2) + 0x40, 8);       // cuts the name after 3 units
    f.put16(f.entryAt(3) + 8, u'0');       // "Book" of length 10, "0" where its NUL belongs
    f.put16(f.entryAt(4) + 0x40, 0);       // no name at all
    StoragePtr s = open(f.bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(cfb::RootChildren(s.get()), (std::vector<std::string>{"Book", "Wor", "Book", ""}));
    cfb::StreamRef ref;
    ASSERT_TRUE(cfb::FindRootStream(s.get(), "Book", &ref));
    EXPECT_TRUE(cfb::FindRootStream(s.get(), "Wor", &ref));
    EXPECT_FALSE(cfb::FindRootStream(s.get(), "Word", &ref));
    EXPECT_FALSE(cfb::FindRootStream(s.get(), "WordDocument", &ref));
    EXPECT_FALSE(cfb::FindRootStream(s.get(), "Book0", &ref));
    EXPECT_FALSE(cfb::FindRootStream(s.get(), "Ole", &ref));
}

// The mini-stream cutoff is 4,096 bytes whatever the header says: a stream of 4,095 bytes is
// read from the mini stream and one of 4,096 from sectors of its own, with any value at 0x38.
TEST(CfbNames, MiniStreamCutoffIsFixed)
{
    std::vector<Entry> e(3);
    e[0].name = u"Root Entry";
    e[0].child = 1;
    e[1].name = u"small", e[1].right = 2;
    e[2].name = u"big";
    e[1].data.resize(4095);
    e[2].data.resize(4096);
    for (size_t i = 0; i < 4096; ++i) e[2].data[i] = (unsigned char)(i * 7 + 1);
    for (size_t i = 0; i < 4095; ++i) e[1].data[i] = (unsigned char)(i * 5 + 3);
    for (uint32_t cutoff : {4096u, 0u, 64u, 4095u, 4097u, 1276779008u, 0xFFFFFFFFu}) {
        File f = build(e);
        f.put32(0x38, cutoff);
        StoragePtr s = open(f.bytes);
        ASSERT_TRUE(s) << cutoff;
        for (uint32_t i : {1u, 2u}) {
            cfb::StreamRef ref;
            ASSERT_TRUE(cfb::FindRootStream(s.get(), i == 1 ? "small" : "big", &ref)) << cutoff;
            EXPECT_EQ(ref.mini, i == 1) << cutoff;
            EXPECT_EQ(ReadAll(s.get(), ref), e[i].data) << cutoff << " " << i;
        }
    }
}

// ---- hostile storages ----

// Deep and wide trees cost time linear in the directory, on a 256 KiB stack.
TEST(CfbHostile, DeepAndWideTreesOnASmallStack)
{
    struct Case {
        const char *what;
        uint32_t count;
        Shape shape;
    } cases[] = {
        {"right-sibling chain", 40000, Shape::RightChain},
        {"left-sibling chain", 40000, Shape::LeftChain},
        {"balanced tree", 100000, Shape::Balanced},
    };
    for (const Case &c : cases) {
        std::vector<Entry> e = ManyStreams(c.count, c.shape);
        e[c.count].name = u"WordDocument";  // the deepest entry of a chain
        e[c.count].data.assign(kWord97Magic, kWord97Magic + 4);
        const Bytes file = build(e).bytes;
        OnThread(kSmallStack, kLimit, [&] {
            StoragePtr s = open(file);
            ASSERT_TRUE(s) << c.what;
            std::vector<std::string> names = cfb::RootChildren(s.get());
            ASSERT_EQ(names.size(), c.count) << c.what;
            EXPECT_EQ(names.front(), "s1") << c.what;  // directory order
            EXPECT_EQ(names.back(), "WordDocument") << c.what;
            cfb::StreamRef ref;
            ASSERT_TRUE(cfb::FindRootStream(s.get(), "WordDocument", &ref)) << c.what;
            unsigned char magic[4];
            uint32_t got = 0;
            EXPECT_EQ(cfb::ReadStream(s.get(), ref, 0, magic, 4, &got), 0);
            EXPECT_EQ(got, 4u);
            EXPECT_EQ(0, std::memcmp(magic, kWord97Magic, 4)) << c.what;
            for (const char *absent : {"PP40", "PowerPoint Document", "NOVELL_MAIN", "PerfectOffice_MAIN", "Book"})
                EXPECT_FALSE(cfb::FindRootStream(s.get(), absent, &ref)) << c.what;
        });
    }
}

// A chain of 40,000 storages, each the only child of the one before: the root has one child,
// and nothing below it is walked.
TEST(CfbHostile, DeepChildChainOnASmallStack)
{
    const uint32_t count = 40000;
    std::vector<Entry> e(count + 1);
    e[0].name = u"Root Entry";
    e[0].child = 1;
    for (uint32_t i = 1; i <= count; ++i) {
        e[i].name = u16("d" + std::to_string(i));
        e[i].type = i < count ? kStorage : kStream;
        if (i < count) e[i].child = i + 1;
    }
    e[count].name = u"Book";
    e[count].data = {1, 2, 3};
    const Bytes file = build(e).bytes;
    OnThread(kSmallStack, kLimit, [&] {
        StoragePtr s = open(file);
        ASSERT_TRUE(s);
        EXPECT_EQ(cfb::RootChildren(s.get()), std::vector<std::string>{"d1"});
        cfb::StreamRef ref;
        EXPECT_FALSE(cfb::FindRootStream(s.get(), "Book", &ref));
    });
}

// Links that come back (to an entry already seen, to the root, to themselves) or point past
// the directory end the walk there; every child is listed once.
TEST(CfbHostile, TreeLinksThatLoopOrLeave)
{
    std::vector<Entry> e = ManyStreams(5, Shape::RightChain);
    e[5].right = 1;       // back to the first child
    e[3].left = 0;        // the root as a child
    e[2].left = 2;        // itself
    e[4].left = 999999;   // past the directory
    const Bytes file = build(e).bytes;
    OnThread(kSmallStack, kLimit, [&] {
        StoragePtr s = open(file);
        ASSERT_TRUE(s);
        EXPECT_EQ(cfb::RootChildren(s.get()), (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5"}));
    });
}

// The root's own sibling links are no part of its children.
TEST(CfbHostile, RootWithSiblingLinks)
{
    std::vector<Entry> e(4);
    e[0].name = u"Root Entry";
    e[0].left = 1;
    e[0].right = 2;
    e[0].child = 3;
    e[1].name = u"PP40", e[1].data = {1};
    e[2].name = u"Book", e[2].data = {2};
    e[3].name = u"WordDocument", e[3].data = {3};
    const Bytes file = build(e).bytes;
    StoragePtr s = open(file);
    ASSERT_TRUE(s);
    EXPECT_EQ(cfb::RootChildren(s.get()), std::vector<std::string>{"WordDocument"});
    cfb::StreamRef ref;
    EXPECT_FALSE(cfb::FindRootStream(s.get(), "PP40", &ref));
    EXPECT_TRUE(cfb::FindRootStream(s.get(), "WordDocument", &ref));
}

// A storage with one big stream (10 sectors of 512 bytes) and one small one (3 mini sectors).
struct TwoStreams {
    Bytes big, small;
    File file;
    TwoStreams()
    {
        std::mt19937 rng(3);
        big = RandomBytes(rng, 10 * 512);
        small = RandomBytes(rng, 3 * 64);
        std::vector<Entry> e(3);
        e[0].name = u"Root Entry";
        e[0].child = 1;
        e[1].name = u"big", e[1].data = big, e[1].right = 2;
        e[2].name = u"small", e[2].data = small;
        file = build(e);
    }
};

// What each read delivers when one link of a chain is broken: the bytes before the break,
// then end of data; the storage still opens.
TEST(CfbHostile, BrokenAndLoopingChainsDeliverWhatTheyCan)
{
    struct Case {
        const char *what;
        std::function<void(TwoStreams &)> damage;
        size_t bigBytes, smallBytes;
    } cases[] = {
        {"intact", [](TwoStreams &) {}, 10 * 512, 3 * 64},
        {"big: third sector loops to the first",
         [](TwoStreams &t) { t.file.setFat(t.file.start[1] + 2, t.file.start[1]); }, 3 * 512, 3 * 64},
        {"big: first sector loops to itself", [](TwoStreams &t) { t.file.setFat(t.file.start[1], t.file.start[1]); },
         512, 3 * 64},
        {"big: second sector is free", [](TwoStreams &t) { t.file.setFat(t.file.start[1] + 1, kNone); }, 2 * 512,
         3 * 64},
        {"big: chain leaves the file", [](TwoStreams &t) { t.file.setFat(t.file.start[1] + 3, 0x7FFFFFF0); }, 4 * 512,
         3 * 64},
        {"big: first sector past the file", [](TwoStreams &t) { t.file.setEntry32(1, 0x74, 0x00FFFFFF); }, 0, 3 * 64},
        {"small: mini chain loops",
         [](TwoStreams &t) { t.file.put32(t.file.sectorAt(t.file.miniFatStart) + 4 * (t.file.start[2] + 1), t.file.start[2]); },
         10 * 512, 2 * 64},
        {"small: mini FAT past the file", [](TwoStreams &t) { t.file.put32(0x3C, 0x00FFFFFF); }, 10 * 512, 64},
        {"small: mini stream cut by the root's size", [](TwoStreams &t) { t.file.setEntry32(0, 0x78, 100); },
         10 * 512, 100},
        {"small: the mini stream's chain loops",
         [](TwoStreams &t) { t.file.setFat(t.file.miniStreamStart, t.file.miniStreamStart); }, 10 * 512, 3 * 64},
        {"directory chain loops to itself", [](TwoStreams &t) { t.file.setFat(t.file.dirStart, t.file.dirStart); },
         10 * 512, 3 * 64},
        // No FAT at all: every chain is its first sector.
        {"FAT sector number past the file", [](TwoStreams &t) { t.file.put32(0x4C, 0x00FFFFFF); }, 512, 3 * 64},
    };
    for (Case &c : cases) {
        TwoStreams t;
        c.damage(t);
        OnThread(kSmallStack, kLimit, [&] {
            StoragePtr s = open(t.file.bytes);
            ASSERT_TRUE(s) << c.what;
            EXPECT_EQ(cfb::RootChildren(s.get()), (std::vector<std::string>{"big", "small"})) << c.what;
            cfb::StreamRef big, small;
            ASSERT_TRUE(cfb::FindRootStream(s.get(), "big", &big)) << c.what;
            ASSERT_TRUE(cfb::FindRootStream(s.get(), "small", &small)) << c.what;
            Bytes gotBig = ReadAll(s.get(), big), gotSmall = ReadAll(s.get(), small);
            EXPECT_EQ(gotBig.size(), c.bigBytes) << c.what;
            EXPECT_EQ(gotSmall.size(), c.smallBytes) << c.what;
            EXPECT_TRUE(std::equal(gotBig.begin(), gotBig.end(), t.big.begin())) << c.what;
            EXPECT_TRUE(std::equal(gotSmall.begin(), gotSmall.end(), t.small.begin())) << c.what;
        });
    }
}

// A FAT that needs two DIFAT sectors, the first of which names itself as its successor
// while the header claims far more FAT sectors than the file holds: the walk stops at the
// loop, and a stream reads as far as the FAT sectors found describe it.
TEST(CfbHostile, ExtraAllocationTableLoop)
{
    std::vector<Entry> e(2);
    e[0].name = u"Root Entry";
    e[0].child = 1;
    e[1].name = u"WordDocument";
    e[1].data.resize(240 * 128 * 512);  // needs 242 FAT sectors: 109 in the header, 133 in DIFAT sectors
    for (size_t i = 0; i < e[1].data.size(); ++i) e[1].data[i] = (unsigned char)(i * 2654435761u >> 13);
    File f = build(e);
    ASSERT_EQ(f.difat.size(), 2u);
    f.put32(f.sectorAt(f.difat[0]) + 4 * 127, f.difat[0]);
    f.put32(0x2C, 0x7FFFFFFF);
    OnThread(kSmallStack, kLimit, [&] {
        StoragePtr s = open(f.bytes);
        ASSERT_TRUE(s);
        cfb::StreamRef ref;
        ASSERT_TRUE(cfb::FindRootStream(s.get(), "WordDocument", &ref));
        Bytes got = ReadAll(s.get(), ref);
        // 236 FAT sectors found: they give the successors of sectors 0 to 236 * 128 - 1.
        EXPECT_EQ(got.size(), (uint64_t(236) * 128 - f.start[1] + 1) * 512);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), e[1].data.begin()));
    });
}

// Cut anywhere, a storage never reads past its end, and keeps its class identifier as long as
// the root entry's class id field is in the file.
TEST(CfbHostile, TruncatedStorageKeepsItsClassId)
{
    Bytes doc(3000, 0x41);
    std::copy(kWord97Magic, kWord97Magic + 4, doc.begin());
    const Bytes whole = GsfWrite({{"WordDocument", doc}, {"\x01" "CompObj", Bytes(100, 2)}}, 512, kWordClassId.data());
    unsigned char id[16];
    ASSERT_TRUE(cfb::RootClassId(SourceOf(whole), id));
    ASSERT_EQ(0, std::memcmp(id, kWordClassId.data(), 16));
    const uint64_t firstDir = uint32_t(whole[0x30] | whole[0x31] << 8 | whole[0x32] << 16 | whole[0x33] << 24);
    const uint64_t classIdEnd = ((firstDir + 1) << 9) + 0x50 + 16;
    ASSERT_LE(classIdEnd, whole.size());
    for (size_t len = 0; len <= whole.size(); ++len) {
        const Bytes cut(whole.begin(), whole.begin() + len);  // exactly sized, so ASan sees any overread
        unsigned char got[16] = {};
        const bool has = cfb::RootClassId(SourceOf(cut), got);
        ASSERT_EQ(has, len >= classIdEnd) << len;
        if (has) {
            EXPECT_EQ(0, std::memcmp(got, kWordClassId.data(), 16)) << len;
        }
        StoragePtr s = open(cut);
        if (!s) continue;
        cfb::StreamRef ref;
        if (!cfb::FindRootStream(s.get(), "WordDocument", &ref)) continue;
        Bytes part = ReadAll(s.get(), ref);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), doc.begin())) << len;
    }
    // 100 bytes off the end: still a storage with its Word stream's first bytes.
    const Bytes cut(whole.begin(), whole.end() - 100);
    StoragePtr s = open(cut);
    ASSERT_TRUE(s);
    cfb::StreamRef ref;
    ASSERT_TRUE(cfb::FindRootStream(s.get(), "WordDocument", &ref));
    unsigned char magic[4];
    uint32_t got = 0;
    EXPECT_EQ(cfb::ReadStream(s.get(), ref, 0, magic, 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(0, std::memcmp(magic, kWord97Magic, 4));
}

// Bytes after the last sector, a whole sector's worth or a few, change nothing.
TEST(CfbHostile, BytesAppendedChangeNothing)
{
    std::mt19937 rng(5);
    const Bytes whole = GsfWrite({{"WordDocument", RandomBytes(rng, 6000)}, {"Book", RandomBytes(rng, 700)}}, 512,
                                 kWordClassId.data());
    const Listing want = Ours(whole);
    ASSERT_EQ(want.size(), 2u);
    for (size_t extra : {1, 3, 100, 511, 512, 513, 5000}) {
        Bytes longer = whole;
        Bytes tail = RandomBytes(rng, extra);
        longer.insert(longer.end(), tail.begin(), tail.end());
        EXPECT_EQ(Ours(longer), want) << extra;
        unsigned char id[16];
        ASSERT_TRUE(cfb::RootClassId(SourceOf(longer), id));
        EXPECT_EQ(0, std::memcmp(id, kWordClassId.data(), 16));
    }
}

// Headers that the reader refuses, and whether the class identifier is still read.
TEST(CfbHostile, UnsoundHeaders)
{
    std::vector<Entry> e(2);
    e[0].name = u"Root Entry";
    e[0].child = 1;
    e[0].clsid = kWordClassId;
    e[1].name = u"Book", e[1].data = {1};
    const File good = build(e);
    struct Case {
        const char *what;
        uint32_t at;
        uint32_t value;
        int width;  // 2 or 4 bytes
        bool opens;
        int classId;  // 0: none; 1: the root's (Word); 2: 16 bytes from wherever the header points
    } cases[] = {
        {"as built", 0, 0, 0, true, 1},
        {"sector shift 0", 0x1E, 0, 2, false, 0},
        {"sector shift 7", 0x1E, 7, 2, false, 0},
        {"sector shift 8", 0x1E, 8, 2, false, 0},
        {"sector shift 10", 0x1E, 10, 2, false, 0},
        {"sector shift 13", 0x1E, 13, 2, false, 0},
        {"sector shift 16", 0x1E, 16, 2, false, 0},
        {"sector shift 0xFFFF", 0x1E, 0xFFFF, 2, false, 0},
        {"sector shift 12 in a file of 512-byte sectors", 0x1E, 12, 2, false, 0},
        {"mini-sector shift 5", 0x20, 5, 2, false, 1},
        {"mini-sector shift 7", 0x20, 7, 2, false, 1},
        {"byte order FF FE", 0x1C, 0xFEFF, 2, false, 1},
        {"signature", 0, 0xE011CFD1, 4, false, 0},
        {"first directory sector: end of chain", 0x30, kEndOfChain, 4, false, 0},
        {"first directory sector: free", 0x30, kNone, 4, false, 0},
        {"first directory sector: past the file", 0x30, 1000, 4, false, 0},
        {"first directory sector: largest regular", 0x30, 0xFFFFFFFA, 4, false, 0},
        {"first directory sector: a FAT sector", 0x30, 0, 4, false, 2},
    };
    for (const Case &c : cases) {
        File f = good;
        if (c.width == 2) f.put16(c.at, uint16_t(c.value));
        if (c.width == 4) f.put32(c.at, c.value);
        StoragePtr s = open(f.bytes);
        EXPECT_EQ(bool(s), c.opens) << c.what;
        unsigned char id[16];
        bool has = cfb::RootClassId(SourceOf(f.bytes), id);
        EXPECT_EQ(has, c.classId != 0) << c.what;
        if (has && c.classId == 1) {
            EXPECT_EQ(0, std::memcmp(id, kWordClassId.data(), 16)) << c.what;
        }
    }
    // Too short for a header, and empty.
    for (size_t len : {0, 8, 100, 511}) {
        Bytes b(good.bytes.begin(), good.bytes.begin() + len);
        EXPECT_FALSE(open(b)) << len;
        unsigned char id[16];
        EXPECT_FALSE(cfb::RootClassId(SourceOf(b), id)) << len;
    }
}

// Every bad argument is refused without a read.
TEST(CfbHostile, BadArguments)
{
    TwoStreams t;
    StoragePtr s = open(t.file.bytes);
    ASSERT_TRUE(s);
    cfb::StreamRef ref;
    ASSERT_TRUE(cfb::FindRootStream(s.get(), "big", &ref));
    uint32_t got = 99;
    unsigned char b[4];
    EXPECT_EQ(cfb::ReadStream(nullptr, ref, 0, b, 4, &got), -1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(cfb::ReadStream(s.get(), ref, 0, nullptr, 4, &got), -1);
    EXPECT_EQ(cfb::ReadStream(s.get(), ref, 0, b, 4, nullptr), -1);
    EXPECT_EQ(cfb::ReadStream(s.get(), ref, UINT64_MAX, b, 4, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(cfb::FindRootStream(nullptr, "big", &ref));
    EXPECT_FALSE(cfb::FindRootStream(s.get(), nullptr, &ref));
    EXPECT_TRUE(cfb::RootChildren(nullptr).empty());
    // A reference that claims more than the chain holds ends where the chain does.
    cfb::StreamRef forged = ref;
    forged.size = uint64_t(1) << 40;
    EXPECT_EQ(ReadAll(s.get(), forged).size(), 10u * 512);
    forged.mini = true;
    forged.start = 0xFFFFFFF0;
    EXPECT_TRUE(ReadAll(s.get(), forged).empty());
    cfb::CloseStorage(nullptr);
}

// A source whose reads fail past some offset: the stream gives the bytes before it, then
// reports the failure instead of an end of data.
TEST(CfbHostile, SourceThatFailsMidStream)
{
    TwoStreams t;
    struct Failing {
        const Bytes *b;
        uint64_t failFrom;
    } ctx{&t.file.bytes, t.file.sectorAt(t.file.start[1] + 3)};
    auto read = [](void *c, uint64_t at, void *dst, uint32_t size, uint32_t *got) -> int {
        auto *f = static_cast<Failing *>(c);
        *got = 0;
        if (at >= f->failFrom) return -1;
        return MemRead(const_cast<Bytes *>(f->b), at, dst, uint32_t(std::min<uint64_t>(size, f->failFrom - at)), got);
    };
    StoragePtr s(cfb::OpenStorage({read, &ctx, t.file.bytes.size()}));
    ASSERT_TRUE(s);
    cfb::StreamRef ref;
    ASSERT_TRUE(cfb::FindRootStream(s.get(), "big", &ref));
    Bytes buf(10 * 512);
    uint32_t got = 0;
    EXPECT_EQ(cfb::ReadStream(s.get(), ref, 0, buf.data(), uint32_t(buf.size()), &got), 0);
    EXPECT_EQ(got, 3u * 512);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, t.big.begin()));
    EXPECT_EQ(cfb::ReadStream(s.get(), ref, 3 * 512, buf.data(), 100, &got), -1);
    EXPECT_EQ(got, 0u);
}

// ---- memory ----

// A file of `real` bytes followed by zeros up to `size`, as a sparse file reads.
struct Sparse {
    Bytes real;
    uint64_t size;
};

int SparseRead(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    const Sparse &f = *static_cast<const Sparse *>(ctx);
    *got = 0;
    if (at >= f.size) return 0;
    *got = uint32_t(std::min<uint64_t>(size, f.size - at));
    std::memset(dst, 0, *got);
    if (at < f.real.size()) std::memcpy(dst, f.real.data() + at, size_t(std::min<uint64_t>(*got, f.real.size() - at)));
    return 0;
}

// 4096-byte sectors over 256 GiB of zeros, the root at sector 0 and `fats` FAT sectors from
// sector 1 on, as the header and DIFAT at sector fats + 1 name them (`sameFat`: every index
// names sector 1).  The directory's chain takes one step per FAT index: sector k * 1025 is
// followed by (k + 1) * 1025, so a reader that caches by index holds a sector per step.
Sparse HoppingDirectory(uint32_t fats, bool sameFat)
{
    const uint32_t per = 1024, difat = fats + 1;
    Sparse f{Bytes(size_t(difat + 2) * 4096, 0), uint64_t(1) << 38};
    auto put32 = [&](uint64_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f.real[at + i] = (unsigned char)(v >> (8 * i));
    };
    auto sectorAt = [](uint32_t s) { return (uint64_t(s) + 1) << 12; };
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(f.real.data(), sig, 8);
    f.real[0x1C] = 0xFE, f.real[0x1D] = 0xFF, f.real[0x1E] = 12, f.real[0x20] = 6;
    put32(0x2C, fats);
    put32(0x30, 0);
    put32(0x3C, kEndOfChain);
    put32(0x44, fats > 109 ? difat : kEndOfChain);
    for (uint32_t k = 0; k < fats; ++k) {
        const uint32_t physical = sameFat ? 1 : 1 + k;
        if (k < 109) put32(0x4C + 4 * k, physical);
        else put32(sectorAt(difat) + 4 * (k - 109), physical);
        // Sector k * 1025 lies in index k at place k % 1024.
        put32(sectorAt(physical) + 4 * (k % per), k + 1 < fats ? (k + 1) * 1025 : kEndOfChain);
    }
    put32(sectorAt(difat) + 4 * (per - 1), kEndOfChain);
    // The root, and one stream beside it.
    const uint64_t root = sectorAt(0);
    const char16_t *names[] = {u"Root Entry", u"Book"};
    for (int e = 0; e < 2; ++e) {
        const uint64_t at = root + 128 * e;
        size_t n = 0;
        for (; names[e][n]; ++n) f.real[at + 2 * n] = (unsigned char)names[e][n];
        f.real[at + 0x40] = (unsigned char)(2 * n + 2);
        f.real[at + 0x42] = e == 0 ? kRoot : kStream;
        put32(at + 0x44, kNone);
        put32(at + 0x48, kNone);
        put32(at + 0x4C, e == 0 ? 1 : kNone);
        put32(at + 0x74, kEndOfChain);
    }
    return f;
}

// What a storage holds stays within the table cache (1 MiB) and a few bytes per sector the
// file really holds, however many table indices its DIFAT names and however its chains hop
// between them.  A reader that cached by index held 4 KiB per step: 4 MiB for the first file,
// 1.2 MiB for the second, plus the zero-filled directory entries its chain reaches.
TEST(CfbMemory, BoundedByWhatTheFileHolds)
{
    struct Case {
        const char *what;
        uint32_t fats;
        bool sameFat;
        size_t directorySectors;
    } cases[] = {
        {"every index names one FAT sector", 1024, true, 2},  // the FAT ends at the first repeat
        {"300 distinct FAT sectors, more than the cache holds", 300, false, 300},
        {"100 distinct FAT sectors", 100, false, 100},
    };
    for (const Case &c : cases) {
        Sparse f = HoppingDirectory(c.fats, c.sameFat);
        OnThread(kSmallStack, kLimit, [&] {
            StoragePtr s(cfb::OpenStorage({SparseRead, &f, f.size}));
            ASSERT_TRUE(s) << c.what;
            EXPECT_EQ(cfb::RootChildren(s.get()), std::vector<std::string>{"Book"}) << c.what;
            const size_t bytes = cfb::StorageBytes(s.get());
            EXPECT_LE(bytes, (size_t(1) << 20) + 64 * 1024 + 16 * c.directorySectors) << c.what;
            EXPECT_LE(bytes, (size_t(1) << 20) + f.real.size() / 4) << c.what;
        });
    }
}

// A sound storage holds little more than the allocation-table sectors it has read.
TEST(CfbMemory, SoundStorageHoldsLittle)
{
    TwoStreams t;
    StoragePtr s = open(t.file.bytes);
    ASSERT_TRUE(s);
    cfb::StreamRef ref;
    ASSERT_TRUE(cfb::FindRootStream(s.get(), "big", &ref));
    EXPECT_EQ(ReadAll(s.get(), ref).size(), 10u * 512);
    EXPECT_LT(cfb::StorageBytes(s.get()), 16u * 1024);
}

}  // namespace

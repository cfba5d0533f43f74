// The prefilter is sound: every shipped signature that matches a file is among the candidates
// it lets through, on the samples, on their damaged variants and on made-up runs of one byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "pr_embed.h"
#include "pr_index.h"
#include "pr_load.h"
#include "pronom_support.h"

namespace {

const pronom::Db &ShippedDb()
{
    static const std::unique_ptr<pronom::Db> db = [] {
        pronom::Limits lim;
        std::string err;
        pronom::Blob b = pronom::ShippedBinary(), c = pronom::ShippedContainer();
        auto d = pronom::LoadBinary(b.data, b.size, lim, err);
        if (d && pronom::LoadContainer(*d, c.data, c.size, lim, err)) pronom::BuildIndex(*d);
        return d;
    }();
    return *db;
}

// Signatures that match, by trying every one, against those the prefilter lets through; the
// vector filter of the scan passes (where the processor has it) must let through exactly what
// the pair table alone does.
void ExpectSoundView(const pronom::View &v, const std::string &what)
{
    const pronom::Db &db = ShippedDb();
    std::vector<uint32_t> cand, other;
    pronom::Candidates(db, v, cand);
    for (int width : {2, 1, 0}) {
        pronom::SetScanFilter(width);
        pronom::Candidates(db, v, other);
        EXPECT_EQ(cand, other) << what << ": the vector filter of width " << width << " changes the candidates";
    }
    pronom::SetScanFilter(3);
    for (uint32_t si = 0; si < db.sigs.size(); ++si) {
        pronom::Budget b{1u << 20};
        if (!pronom::MatchSignature(db, db.sigs[si], v, b, nullptr)) continue;
        EXPECT_TRUE(std::binary_search(cand.begin(), cand.end(), si))
            << what << ": signature " << db.sigs[si].id << " matches but was not a candidate";
    }
}

void ExpectSound(const std::string &bytes, const std::string &what)
{
    std::vector<uint8_t> rev(bytes.rbegin(), bytes.rend());
    const auto *fwd = reinterpret_cast<const uint8_t *>(bytes.data());
    ExpectSoundView(pronom::View{fwd, bytes.size(), rev.data(), rev.size(), bytes.size(), fwd, true}, what);
}

// A file larger than its windows: its first and last window bytes apart, as they are read.
void ExpectSoundApart(const std::string &bytes, size_t window, const std::string &what)
{
    ASSERT_GT(bytes.size(), window);
    const auto *fwd = reinterpret_cast<const uint8_t *>(bytes.data());
    const uint8_t *tail = fwd + bytes.size() - window;
    std::vector<uint8_t> rev(tail, tail + window);
    std::reverse(rev.begin(), rev.end());
    ExpectSoundView(pronom::View{fwd, window, rev.data(), window, bytes.size(), tail, false}, what);
}

// Whether the one signature of db matches f held whole; where it does, it must be the one
// candidate the prefilter lets through.
bool MatchesAsACandidate(const pronom::Db &db, const std::string &f, const std::string &what)
{
    std::vector<uint8_t> rev(f.rbegin(), f.rend());
    const auto *fwd = reinterpret_cast<const uint8_t *>(f.data());
    pronom::View v{fwd, f.size(), rev.data(), rev.size(), f.size(), fwd, true};
    pronom::Budget b{1u << 20};
    if (!pronom::MatchSignature(db, db.sigs[0], v, b, nullptr)) return false;
    std::vector<uint32_t> cand;
    pronom::Candidates(db, v, cand);
    EXPECT_EQ(cand, std::vector<uint32_t>{0}) << what << ": a matching file is not a candidate: " << f;
    return true;
}

}  // namespace

TEST(PronomPrefilter, EveryMatchingSignatureIsACandidate)
{
    ASSERT_FALSE(ShippedDb().sigs.empty());
    std::mt19937 rng(7);
    for (const auto &e : std::filesystem::directory_iterator(VYFI_SAMPLES)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ExpectSound(data, e.path().filename().string());
        // Damaged: bytes overwritten, cut short, a long run of zeros inside.
        std::string d = data;
        for (int k = 0; k < 8 && !d.empty(); ++k) d[rng() % d.size()] = char(rng());
        ExpectSound(d, e.path().filename().string() + " damaged");
        ExpectSound(data.substr(0, data.size() / 2), e.path().filename().string() + " cut");
        std::string z = data;
        z.insert(z.size() / 2, std::string(5000, '\0'));
        ExpectSound(z, e.path().filename().string() + " with zeros");
    }
    for (char c : {'\0', ' ', '\xFF', 'A'}) ExpectSound(std::string(70000, c), "a run of one byte");
}

// The passes stop at the reach of their runs: a sample at the start and another at the end of
// a file larger than the windows, with text, noise or zeros between, at several sizes that put
// the seams on either side of those reaches.
TEST(PronomPrefilter, EveryMatchingSignatureIsACandidateOfALargeFile)
{
    std::vector<std::string> samples;
    for (const auto &e : std::filesystem::directory_iterator(VYFI_SAMPLES)) {
        std::ifstream in(e.path(), std::ios::binary);
        samples.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(samples.size(), 2u);
    std::mt19937 rng(11);
    std::string noise(200000, '\0'), text;
    for (char &c : noise) c = char(rng());
    while (text.size() < 200000) text += "a line of text, the sort of filler a report holds.\n";
    const pronom::Limits lim;
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string &head = samples[i], &tail = samples[(i + 1) % samples.size()];
        for (const std::string *fill : {&noise, &text}) {
            const std::string f = head + fill->substr(0, 140000) + tail;
            ExpectSoundApart(f, lim.bofBytes, "sample " + std::to_string(i) + " apart");
            // Held whole, of sizes about the reaches of the passes.
            for (size_t n : {size_t(500), size_t(530), size_t(4100), size_t(4120), size_t(9000), size_t(65536)})
                if (n > head.size() + tail.size())
                    ExpectSound(head + fill->substr(0, n - head.size() - tail.size()) + tail,
                                "sample " + std::to_string(i) + " in " + std::to_string(n) + " bytes");
        }
    }
}

// Every scanned run is found at both ends of its range, in a file held whole and in the
// windows of a larger one: the passes reach as far as their runs may lie.
TEST(PronomPrefilter, EveryScannedRunIsFoundAtTheEdgesOfItsRange)
{
    const pronom::Db &db = ShippedDb();
    const pronom::Limits lim;
    size_t runs = 0;
    ASSERT_FALSE(db.index->scanProbes.empty());
    for (const pronom::Db::Index::ScanProbe &p : db.index->scanProbes) {
            const size_t n = p.bytes.size();
            const uint64_t top = std::min<uint64_t>(p.hi, lim.bofBytes - n);
            for (uint64_t at : {uint64_t(p.lo), top}) {
                if (at > top) continue;
                for (size_t size : {size_t(at + n), size_t(lim.bofBytes), size_t(3 * lim.bofBytes)}) {
                    std::string f(size, '\x01');
                    const size_t start = p.eof ? size - at - n : at;
                    std::copy(p.bytes.begin(), p.bytes.end(), f.begin() + std::ptrdiff_t(start));
                    const auto *fwd = reinterpret_cast<const uint8_t *>(f.data());
                    std::vector<uint8_t> rev(f.rbegin(), f.rend());
                    pronom::View v{fwd, f.size(), rev.data(), f.size(), f.size(), fwd, true};
                    if (size > lim.bofBytes) {
                        rev.resize(lim.bofBytes);
                        v = pronom::View{fwd, lim.bofBytes, rev.data(), lim.bofBytes, size, fwd + size - lim.bofBytes, false};
                    }
                    for (int filter : {3, 2, 1, 0}) {
                        pronom::SetScanFilter(filter);
                        std::vector<uint32_t> cand;
                        pronom::Candidates(db, v, cand);
                        EXPECT_TRUE(std::binary_search(cand.begin(), cand.end(), p.sig))
                            << "signature " << db.sigs[p.sig].id << ": its run at " << at << (p.eof ? " from the end" : "")
                            << " of " << size << " bytes is missed by the filter of width " << filter;
                    }
                    pronom::SetScanFilter(3);
                }
                ++runs;
            }
        }
    EXPECT_GT(runs, 0u);
}

// Signatures whose anchor is one byte are looked for by the runs of the fragments next to it:
// on files made of the anchor, the fragments' alternatives and filler in random order, every
// file such a signature matches must have it among the candidates.
TEST(PronomPrefilter, RunsOfFragmentsBesideAOneByteAnchor)
{
    struct Case {
        const char *what, *sig;
        std::vector<std::string> words;
    } cases[] = {
        {"left fragments within a gap",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"30\" SubSeqMaxOffset=\"70\">"
         "<Sequence>0A</Sequence><LeftFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"20\">414243</LeftFragment>"
         "<LeftFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"20\">5859</LeftFragment></SubSequence></ByteSequence>",
         {"\n", "ABC", "XY", "A", "z", "zz"}},
        {"right fragments joined to the anchor",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"60\">"
         "<Sequence>40</Sequence><RightFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"0\">696E626F6F6B</RightFragment>"
         "<RightFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"0\">6172</RightFragment>"
         "<RightFragment Position=\"2\" MinOffset=\"0\" MaxOffset=\"4\">7B</RightFragment></SubSequence></ByteSequence>",
         {"@", "inbook", "ar", "{", "z", "in"}},
        {"right fragments past a gap",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"10\">"
         "<Sequence>3C</Sequence><RightFragment Position=\"1\" MinOffset=\"3\" MaxOffset=\"30\">415358</RightFragment>"
         "<RightFragment Position=\"1\" MinOffset=\"3\" MaxOffset=\"30\">6173</RightFragment></SubSequence></ByteSequence>",
         {"<", "ASX", "as", "z", "zzz", "a"}},
        {"the end of the file",
         "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"50\">"
         "<Sequence>0A</Sequence><LeftFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"10\">454E44</LeftFragment>"
         "<LeftFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"0\">5A5A</LeftFragment>"
         "<RightFragment Position=\"1\" MinOffset=\"2\" MaxOffset=\"6\">2E2E</RightFragment></SubSequence></ByteSequence>",
         {"\n", "END", "ZZ", "..", "z", "zz"}},
        {"anywhere",
         "<ByteSequence><SubSequence Position=\"1\" SubSeqMinOffset=\"5\">"
         "<Sequence>25</Sequence><RightFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"5\">2150</RightFragment>"
         "<RightFragment Position=\"1\" MinOffset=\"1\" MaxOffset=\"1\">2151</RightFragment></SubSequence></ByteSequence>",
         {"%", "!P", "!Q", "z", "zz", "!"}},
    };
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        auto db = prtest::Load(prtest::BinaryFile(
            std::string("<InternalSignature ID=\"1\">") + c.sig + "</InternalSignature>\n", prtest::format(1, "", 1)));
        ASSERT_TRUE(db) << c.what;
        ASSERT_TRUE(db->index->always.empty()) << c.what << ": looked for by no run";
        size_t matched = 0;
        for (int k = 0; k < 3000; ++k) {
            std::string f;
            while (f.size() < 120) f += c.words[rng() % c.words.size()];
            matched += MatchesAsACandidate(*db, f, c.what);
            if (::testing::Test::HasFailure()) return;  // one file that shows it is enough
        }
        EXPECT_GT(matched, 20u) << c.what << ": too few of the made-up files match to tell";
    }
}

// Fixed probes taken from the fragments beside a BOF anchor at a fixed offset: files with the
// anchor and each fragment's alternatives (or a near miss) at their places, over filler; every
// file a signature matches must have it among the candidates.
TEST(PronomPrefilter, FixedFragmentsBesideAFixedAnchor)
{
    struct Slot {
        size_t at;
        std::vector<std::string> alts;
    };
    struct Case {
        const char *what, *sig;
        std::vector<Slot> slots;
    } cases[] = {
        {"left alternatives of one length",
         "<SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>00</Sequence>"
         "<LeftFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"0\">43415420</LeftFragment>"
         "<LeftFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"0\">464F524D</LeftFragment></SubSequence>",
         {{0, {"CAT ", "FORM"}}, {4, {std::string(1, '\0')}}}},
        {"a right fragment past a gap, then one past it",
         "<SubSequence Position=\"1\" SubSeqMinOffset=\"4\" SubSeqMaxOffset=\"4\"><Sequence>0000</Sequence>"
         "<RightFragment Position=\"1\" MinOffset=\"2\" MaxOffset=\"2\">0018</RightFragment>"
         "<RightFragment Position=\"2\" MinOffset=\"3\" MaxOffset=\"3\">5157</RightFragment></SubSequence>",
         {{4, {std::string(2, '\0')}}, {8, {std::string("\0\x18", 2)}}, {13, {"QW"}}}},
        {"a left fragment far before the anchor",
         "<SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>00000000</Sequence>"
         "<LeftFragment Position=\"1\" MinOffset=\"16\" MaxOffset=\"16\">DBA5</LeftFragment></SubSequence>",
         {{0, {"\xDB\xA5"}}, {18, {std::string(4, '\0')}}}},
        {"right alternatives of different lengths and gaps that end together",
         "<SubSequence Position=\"1\" SubSeqMinOffset=\"2\" SubSeqMaxOffset=\"2\"><Sequence>00</Sequence>"
         "<RightFragment Position=\"1\" MinOffset=\"1\" MaxOffset=\"1\">414243</RightFragment>"
         "<RightFragment Position=\"1\" MinOffset=\"3\" MaxOffset=\"3\">5A</RightFragment>"
         "<RightFragment Position=\"2\" MinOffset=\"0\" MaxOffset=\"0\">2A2B</RightFragment></SubSequence>",
         {{2, {std::string(1, '\0')}}, {4, {"ABC"}}, {6, {"Z"}}, {7, {"*+"}}}},
        {"a fragment past a variable gap is not a fixed probe",
         "<SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>0000</Sequence>"
         "<RightFragment Position=\"1\" MinOffset=\"0\" MaxOffset=\"3\">7E</RightFragment>"
         "<RightFragment Position=\"2\" MinOffset=\"0\" MaxOffset=\"0\">4D4E4F50</RightFragment></SubSequence>",
         {{0, {std::string(2, '\0')}}, {2, {"~", "~MNOP"}}, {3, {"~MNOP"}}, {5, {"~MNOP"}}}},
    };
    std::mt19937 rng(3);
    for (const Case &c : cases) {
        auto db = prtest::Load(prtest::BinaryFile(std::string("<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\">") +
                                                      c.sig + "</ByteSequence></InternalSignature>\n",
                                                  prtest::format(1, "", 1)));
        ASSERT_TRUE(db) << c.what;
        size_t matched = 0;
        for (int k = 0; k < 4000; ++k) {
            std::string f(32, '\0');
            for (char &ch : f) ch = rng() % 3 ? char(rng()) : '\0';
            for (const Slot &sl : c.slots) {
                if (rng() % 8 == 0) continue;
                std::string s = sl.alts[rng() % sl.alts.size()];
                if (rng() % 6 == 0) s[rng() % s.size()] ^= char(1 + rng() % 255);  // a near miss
                f.replace(sl.at, s.size(), s);
            }
            matched += MatchesAsACandidate(*db, f, c.what);
            if (::testing::Test::HasFailure()) return;  // one file that shows it is enough
        }
        EXPECT_GT(matched, 100u) << c.what << ": too few of the made-up files match to tell";
    }
}

// A signature file of more variable sequences than the stages are made for is passed over in
// one stage: each of its runs is still found, at the start, deep in the window and at its end.
TEST(PronomPrefilter, ManyVariableSequencesInOneStage)
{
    const int n = 20000;
    std::string sigs, formats;
    auto run = [](int i) {
        char b[9];
        std::snprintf(b, sizeof b, "%02X%02X%02X%02X", 0x80 | (i >> 8 & 0x7F), i & 0xFF, 0x5A, 0xA5);
        return std::string(b);
    };
    for (int i = 1; i <= n; ++i) {
        sigs += "<InternalSignature ID=\"" + std::to_string(i) + "\"><ByteSequence><SubSequence Position=\"1\" "
                "SubSeqMinOffset=\"0\"><Sequence>" + run(i) + "</Sequence></SubSequence></ByteSequence></InternalSignature>\n";
        formats += prtest::format(i, "", i);
    }
    auto db = prtest::Load(prtest::BinaryFile(sigs, formats));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->index->stages.size(), 1u);
    const pronom::Limits lim;
    std::string f(lim.bofBytes, ' ');
    const int picks[] = {7, 4242, 19999};
    const size_t at[] = {0, 40000, lim.bofBytes - 4};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) f[at[k] + size_t(j)] = char(std::stoi(run(picks[k]).substr(2 * size_t(j), 2), nullptr, 16));
    std::vector<uint8_t> rev(f.rbegin(), f.rend());
    const auto *fwd = reinterpret_cast<const uint8_t *>(f.data());
    pronom::View v{fwd, f.size(), rev.data(), rev.size(), f.size(), fwd, true};
    std::vector<uint32_t> cand;
    pronom::Candidates(*db, v, cand);
    for (int p : picks) {
        const uint32_t si = uint32_t(p - 1);
        ASSERT_EQ(db->sigs[si].id, uint32_t(p));
        EXPECT_TRUE(std::binary_search(cand.begin(), cand.end(), si)) << "signature " << p << " is not a candidate";
    }
}

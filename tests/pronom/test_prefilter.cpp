// The prefilter is sound: every shipped signature that matches a file is among the candidates
// it lets through, on the samples, on their damaged variants and on made-up runs of one byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "pr_embed.h"
#include "pr_index.h"
#include "pr_load.h"

namespace {

const pronom::Db &shippedDb()
{
    static const std::unique_ptr<pronom::Db> db = [] {
        pronom::Limits lim;
        std::string err;
        pronom::Blob b = pronom::shippedBinary(), c = pronom::shippedContainer();
        auto d = pronom::loadBinary(b.data, b.size, lim, err);
        if (d && pronom::loadContainer(*d, c.data, c.size, lim, err)) pronom::buildIndex(*d);
        return d;
    }();
    return *db;
}

// Signatures that match, by trying every one, against those the prefilter lets through.
void expectSound(const std::string &bytes, const std::string &what)
{
    const pronom::Db &db = shippedDb();
    std::vector<uint8_t> rev(bytes.rbegin(), bytes.rend());
    const auto *fwd = reinterpret_cast<const uint8_t *>(bytes.data());
    pronom::View v{fwd, bytes.size(), rev.data(), rev.size(), bytes.size(), fwd, true};
    std::vector<uint32_t> cand;
    pronom::candidates(db, v, cand);
    for (uint32_t si = 0; si < db.sigs.size(); ++si) {
        pronom::Budget b{1u << 20};
        if (!pronom::matchSignature(db, db.sigs[si], v, b, nullptr)) continue;
        EXPECT_TRUE(std::binary_search(cand.begin(), cand.end(), si))
            << what << ": signature " << db.sigs[si].id << " matches but was not a candidate";
    }
}

}  // namespace

TEST(PronomPrefilter, EveryMatchingSignatureIsACandidate)
{
    ASSERT_FALSE(shippedDb().sigs.empty());
    std::mt19937 rng(7);
    for (const auto &e : std::filesystem::directory_iterator(VYFI_SAMPLES)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        expectSound(data, e.path().filename().string());
        // Damaged: bytes overwritten, cut short, a long run of zeros inside.
        std::string d = data;
        for (int k = 0; k < 8 && !d.empty(); ++k) d[rng() % d.size()] = char(rng());
        expectSound(d, e.path().filename().string() + " damaged");
        expectSound(data.substr(0, data.size() / 2), e.path().filename().string() + " cut");
        std::string z = data;
        z.insert(z.size() / 2, std::string(5000, '\0'));
        expectSound(z, e.path().filename().string() + " with zeros");
    }
    for (char c : {'\0', ' ', '\xFF', 'A'}) expectSound(std::string(70000, c), "a run of one byte");
}

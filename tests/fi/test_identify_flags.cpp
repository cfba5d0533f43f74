// FIIdentify's own flags above the open flags: FI_IDENTIFY_NOCONTENT leaves an unclaimed
// file's content class unworked and changes nothing else the record reports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;
namespace fs = std::filesystem;

namespace {

// Identifies the same bytes twice, with and without FI_IDENTIFY_NOCONTENT, and compares the two
// result records byte for byte. In-memory data goes through identify, which hands back the filled
// FIResult; ExpectSameRecord blanks the content class and compares the rest. Generated data covers
// files no row claims, the samples directory supplies claimed ones, and a call by path covers the
// host's open.
const fs::path kSamples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "samples";

Bytes ReadFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FIResult identify(const Bytes &data, const char *name, uint32_t flags, uint16_t startRow = 0)
{
    IOSpecMemory spec = {data.data(), data.size(), name};
    FIResult r;
    std::memset(&r, 0x5A, sizeof r);  // every output must be written
    // The inputs go in after the fill, which would otherwise leave 0x5A bytes in them. The memcmp
    // checks cover padding too, so both records of a pair must start from the same fill.
    r.size = sizeof r;
    r.startRow = startRow;
    EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, flags, &r), IOERR_OK);
    return r;
}

// Everything but the content class.
void ExpectSameRecord(FIResult a, FIResult b, const std::string &what)
{
    // Both records are copies, so blanking the class here leaves the caller's values intact.
    a.contentClass = b.contentClass = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what;
}

struct Unclaimed {
    const char *name;
    Bytes data;
    uint16_t contentClass;
};

TEST(IdentifyNoContent, UnclaimedFilesKeepEverythingButTheClass)
{
    Bytes binary(3000);
    // Gives 11, 48, 85 and so on. As 37 is odd, the sequence takes all 256 byte values before it
    // repeats, so zeros, control bytes and bytes above 0x7F all occur.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = (unsigned char)(i * 37 + 11);
    const Unclaimed cases[] = {
        {"empty", Bytes{}, FI_CONTENT_EMPTY},
        {"ascii", bytes("plain words on a line\nand another\n"), FI_CONTENT_ASCII},
        {"utf8", bytes("caf\xC3\xA9 na\xC3\xAFve\n"), FI_CONTENT_UTF8},
        {"utf16", bytes({0xFF, 0xFE, 'h', 0, 'i', 0, '\n', 0}), FI_CONTENT_UTF16},
        {"binary", binary, FI_CONTENT_BINARY},
    };
    for (const Unclaimed &c : cases) {
        // No file name is passed, so no extension can decide the answer; the case's name serves
        // only as a label in failure messages.
        const FIResult full = identify(c.data, nullptr, IOOPEN_READ);
        const FIResult bare = identify(c.data, nullptr, IOOPEN_READ | FI_IDENTIFY_NOCONTENT);
        ASSERT_EQ(full.id, FI_UNKNOWN) << c.name;
        EXPECT_EQ(full.contentClass, c.contentClass) << c.name;
        EXPECT_EQ(bare.contentClass, FI_CONTENT_NONE) << c.name;
        ExpectSameRecord(full, bare, c.name);

        // Past the last row no row answers: the class is all the record would carry.
        const FIResult after = identify(c.data, nullptr, FI_IDENTIFY_NOCONTENT, UINT16_MAX);
        EXPECT_EQ(after.id, FI_UNKNOWN) << c.name;
        EXPECT_EQ(after.contentClass, FI_CONTENT_NONE) << c.name;
    }
}

TEST(IdentifyNoContent, ClaimedSamplesGiveTheSameRecord)
{
    int claimed = 0;
    for (const auto &e : fs::directory_iterator(kSamples)) {
        if (!e.is_regular_file()) continue;
        const Bytes data = ReadFile(e.path());
        const std::string name = e.path().filename().string();
        const FIResult full = identify(data, name.c_str(), IOOPEN_READ);
        const FIResult bare = identify(data, name.c_str(), IOOPEN_READ | FI_IDENTIFY_NOCONTENT);
        EXPECT_EQ(bare.contentClass, FI_CONTENT_NONE) << name;
        if (full.id != FI_UNKNOWN) {
            // A claimed file is compared whole. As bare's class is FI_CONTENT_NONE, this also
            // demands that the full run reports no class for it.
            EXPECT_EQ(std::memcmp(&full, &bare, sizeof full), 0) << name;
            ++claimed;
        } else {
            ExpectSameRecord(full, bare, name);
        }
    }
    // Without a claimed sample the stricter comparison above would never run and the test would
    // pass without proving it.
    EXPECT_GT(claimed, 0) << "no sample was claimed";
}

TEST(IdentifyNoContent, IsNoOpenFlag)
{
    // The flag stays out of the host's open: a path opens and is answered as without it.
    const fs::path sample = kSamples / "index.html";
    FIResult a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    a.size = b.size = sizeof a;
    ASSERT_EQ(FIIdentify(IOTYPE_PATH, sample.c_str(), IOOPEN_READ, &a), IOERR_OK);
    ASSERT_EQ(FIIdentify(IOTYPE_PATH, sample.c_str(), IOOPEN_READ | FI_IDENTIFY_NOCONTENT, &b), IOERR_OK);
    EXPECT_NE(a.id, FI_UNKNOWN);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace

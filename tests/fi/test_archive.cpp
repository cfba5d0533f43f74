// Self-extracting ZIP and LZH archives and TAR header blocks: the places a ZIP may start,
// hostile end records, LZH headers at the edges of the scanned bytes, octal fields, the
// checksum and its word-sum fallback, and blocks cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::archive;

// ---- ZIP behind an executable -------------------------------------------------------------

TEST(ZipExe, Places)
{
    Bytes atStubEnd1 = Stub(12788);
    PutText(atStubEnd1, 12784, "PK\x03\x04");
    Bytes shortOfStubEnd1(atStubEnd1.begin(), atStubEnd1.end() - 1);

    Bytes atStubEnd2 = Stub(15516);
    PutText(atStubEnd2, 15512, "PK\x03\x04");

    Bytes pointed = Stub(15516);
    Put16(pointed, 100, 0x3000);
    PutText(pointed, 0x3000, "PK\x03\x04");
    Bytes pointedShort = Stub(15515);  // the read at 15512 fails before the pointer is tried
    Put16(pointedShort, 100, 0x3000);
    PutText(pointedShort, 0x3000, "PK\x03\x04");

    struct Case {
        const char *name;
        Bytes data;
        FileId want;
    } cases[] = {
        {"signature at 12784", atStubEnd1, 1803},
        {"file one byte short of 12788", shortOfStubEnd1, 0},
        {"signature at 15512", atStubEnd2, 1803},
        {"signature where the word at 100 points", pointed, 1803},
        {"pointer in a file too short for the read at 15512", pointedShort, 0},
        {"archive after a 16000-byte stub", Stub(16000) + ZipAt(16000), 1803},
        {"the same with an archive comment", Stub(16000) + ZipAt(16000, "made by hand"), 0},
        {"archive in a file shorter than 12788", Stub(5000) + ZipAt(5000), 0},
        {"stub alone", Stub(16000), 0},
        {"plain archive", ZipAt(0), 0},
        {"empty", Bytes{}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(Recognise(FIZipExe, c.data), c.want) << c.name;
}

// End records that point anywhere: past the end, past 2 GiB, round the top of 32 bits, or at a
// local header offset past the end.  None of them is found, and the reads stay few.
TEST(ZipExe, HostileEndRecords)
{
    Bytes base = Stub(16000);
    PutText(base, 200, "PK\x03\x04");
    put32(base, 26, 200);           // what a directory offset wrapped round to 26 would find
    put32(base, 5000 + 42, 0xFFFFFFFFu);

    struct Case {
        const char *name;
        uint32_t dir;
    } cases[] = {
        {"directory past the end", 16100},
        {"directory offset past 2 GiB", 0x7FFFFFF0u},
        {"directory field past 4 GiB, wrapping to 26", 0xFFFFFFF0u},
        {"directory at the top of 32 bits", 0xFFFFFFFFu},
        {"local header offset of all ones", 5000},
        {"directory field in the end record itself", 16000 - 42},
    };
    for (const Case &c : cases) {
        MemFile f(WithDirOffset(base, c.dir));
        Stream s(f);
        EXPECT_EQ(FIZipExe(s), 0) << c.name;
        EXPECT_LT(f.reads, 20) << c.name;
    }
}

// ---- LZH behind an executable -------------------------------------------------------------

TEST(LzhSfx, HeadersWithinTheFirst4096Bytes)
{
    Bytes longTail = at(4075, LzhHeader("-lh5-", 1), 5000);  // level byte at 4095, the last one read
    Bytes pastScan = at(4076, LzhHeader("-lh5-", 1), 5000);  // level byte at 4096
    Bytes levelMissing = at(1000, LzhHeader("-lh5-", 0));
    levelMissing.resize(1020);  // ends just before the level byte
    Bytes twenty = LzhHeader("-lh5-", 0);
    twenty.resize(20);

    struct Case {
        const char *name;
        Bytes data;
        FileId want;
    } cases[] = {
        {"level 0 at offset 0", LzhHeader("-lh5-", 0), 1814},
        {"level 1 behind a stub", Stub(1000) + LzhHeader("-lh5-", 1), 1814},
        {"level 2 behind a stub", Stub(3333) + LzhHeader("-lh0-", 2), 1814},
        {"level 3", Stub(1000) + LzhHeader("-lh5-", 3), 0},
        {"method bytes 4 and 5 are not looked at", Stub(10) + LzhHeader("-lz4-", 0), 1814},
        {"capital L", Stub(10) + LzhHeader("-Lh5-", 0), 0},
        {"no closing dash", Stub(10) + LzhHeader("-lh5x", 0), 0},
        {"no opening dash", Stub(10) + LzhHeader("xlh5-", 0), 0},
        {"level byte at 4095", longTail, 1814},
        {"level byte at 4096", pastScan, 0},
        {"file ends before the level byte", levelMissing, 0},
        {"20 bytes", twenty, 0},
        {"a run of dashes before the header", fill(700, '-') + LzhHeader("-lh5-", 1), 1814},
        {"dashes only", fill(4096, '-'), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(Recognise(FILzhSfx, c.data), c.want) << c.name;
}

TEST(LzhSfx, AFailedReadIsJudgedByWhatItDelivered)
{
    MemFile f(Stub(1000) + LzhHeader("-lh5-", 1));
    f.failReads = true;  // the read reports failure but still delivers its bytes
    Stream s(f);
    EXPECT_EQ(FILzhSfx(s), 1814);
    f.data_.resize(1010);
    EXPECT_EQ(FILzhSfx(s), 0);
}

// ---- TAR ----------------------------------------------------------------------------------

TEST(Tar, OctalText)
{
    struct Case {
        std::string text;
        int16_t length;
        int16_t result;
        uint32_t value;
    } cases[] = {
        {std::string("0000644") + '\0', 8, 0, 0644},
        {"0644x", 5, 1, 0644},
        {"12 34", 5, 0, 01234},                       // digits after a space still count
        {std::string("  644 ") + '\0' + ' ', 8, 0, 0644},
        {std::string("\0\0\0\0", 4), 4, 0, 0},
        {"9", 1, 1, 0},
        {"78", 2, 1, 7},
        {"0644", 2, 0, 06},                           // only length bytes are looked at
        {"x", 0, 0, 0},
        {"x", -1, 0, 0},
        {"777777777777", 12, 0, 0xFFFFFFFFu},         // 36 bits of digits keep the low 32
    };
    for (const Case &c : cases) {
        uint32_t v = 12345;
        EXPECT_EQ(OctalASCIItoDWORD(c.text.data(), c.length, &v), c.result) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

TEST(Tar, HeaderBlocks)
{
    const Bytes good = SignedBlock(TarBlock());  // six digits, NUL, space

    struct Case {
        const char *name;
        Bytes block;
        FileId want;
    } cases[] = {
        {"checksum: six digits, NUL, space", good, 1807},
        {"checksum: seven digits, NUL", SignedBlock(TarBlock(), 7, std::string("\0", 1)), 1807},
        {"checksum: leading spaces, ended by space", SignedBlock(TarBlock(), 5, " ", 2), 1807},
        {"checksum: six digits, space, NUL", SignedBlock(TarBlock(), 6, " "), 1807},
        {"any name", SignedBlock(TarBlock("My File?.txt")), 1807},
        {"checksum one too high", SignedBlock(TarBlock(), 6, std::string("\0 ", 2), 0, 1), 0},
        {"512 zero bytes", fill(512), 0},
        {"archive of header, data and end blocks", good + bytes("hello, world") + fill(1024 + 500), 1807},
    };
    for (const Case &c : cases) EXPECT_EQ(Recognise(FIUnixTAR, c.block), c.want) << c.name;

    // A byte other than an octal digit, space or NUL anywhere in the five numeric fields.
    for (size_t pos : {100u, 107u, 108u, 115u, 116u, 123u, 124u, 135u, 136u, 147u}) {
        Bytes b = TarBlock();
        b[pos] = 'x';
        EXPECT_EQ(Recognise(FIUnixTAR, SignedBlock(b)), 0) << "letter at " << pos;
    }
}

// A checksum that misses is forgiven when the big-endian words of the block add up to 0,
// unless the leading octal of the name and the checksum both come to 0.
TEST(Tar, WordSumFallback)
{
    const std::string zero8("0000000\0", 8);
    struct Case {
        const char *name;
        std::string fileName;
        std::string checksum;
        bool zeroWords;
        FileId want;
    } cases[] = {
        {"name starts with an octal digit", "1st.txt", zero8, true, 1807},
        {"name and checksum both 0", "notes", zero8, true, 0},
        {"checksum wrong but not 0", "notes", std::string("0000001\0", 8), true, 1807},
        {"checksum not octal, digits before the bad byte not 0", "notes", std::string("12x\0\0\0\0\0", 8), true, 1807},
        {"checksum not octal from its first byte", "notes", std::string("x\0\0\0\0\0\0\0", 8), true, 0},
        {"words do not add up to 0", "1st.txt", zero8, false, 0},
    };
    for (const Case &c : cases) {
        Bytes b = SetChecksumText(TarBlock(c.fileName), c.checksum);
        if (c.zeroWords) b = WordsToZero(b);
        else b[511] = 1;
        EXPECT_EQ(BadTarChecksum(b.data()), c.want == 1807 ? 0 : 1) << c.name;
        EXPECT_EQ(Recognise(FIUnixTAR, b), c.want) << c.name;
    }
}

// ---- through the whole table ----------------------------------------------------------------

// The self-extractors' rows come after the plain archive rows and before the plain executable
// row; TAR comes late.
TEST(Archives, IdentifiedThroughTheTable)
{
    const Bytes tarFile = SignedBlock(TarBlock()) + bytes("hello, world") + fill(1024 + 500);
    struct Case {
        const char *name;
        Bytes data;
        FileId want;
    } cases[] = {
        {"LZH behind a stub", Stub(2000) + LzhHeader("-lh5-", 1) + fill(300, 0x5A), 1814},
        {"ZIP behind a stub, found by the end record", Stub(16000) + ZipAt(16000), 1803},
        {"ZIP behind a stub, at 12784", [] { Bytes b = Stub(13000); PutText(b, 12784, "PK\x03\x04"); return b; }(), 1803},
        {"the stub alone is a plain executable", Stub(16000), 1800},
        {"ZIP with a comment behind a stub is a plain executable", Stub(16000) + ZipAt(16000, "note"), 1800},
        {"plain ZIP", ZipAt(0), 1802},
        {"TAR", tarFile, 1807},
    };
    for (const Case &c : cases) EXPECT_EQ(identify(c.data, "file.bin"), c.want) << c.name;
    EXPECT_NE(identify(Bytes(tarFile.begin(), tarFile.begin() + 300), "file.bin"), 1807);
}

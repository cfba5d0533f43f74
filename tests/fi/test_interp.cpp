// The interpreter, one instruction family at a time, on programs written out byte by byte.
#include <gtest/gtest.h>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;

namespace {

struct Program {
    Bytes program;
    Bytes file;
    FileId expected;
    const char *what;
    std::string ext = "";
    bool storage = false;
};

constexpr int X = FITEST_ESC;
const Bytes kId = bytes({X, FITEST_ID, 0x05, 0xDF, X, FITEST_END});  // result 1503

FileId run(const Program &r)
{
    MemFile f(r.file);
    Stream s(f);
    unsigned char ext[3] = {0, 0, 0};
    for (size_t i = 0; i < r.ext.size() && i < 3; ++i) ext[i] = static_cast<unsigned char>(r.ext[i]);
    unsigned char clsid[16];
    std::memset(clsid, 0x11, 16);
    return _FITestOne(r.program.data(), s, ext, r.storage ? 1 : 0, clsid);
}

}  // namespace

TEST(Interpreter, Instructions)
{
    const Bytes gif = bytes({X, FITEST_REWIND, 'G', 'I', 'F', '8', X, FITEST_EITHER, 0x37, 0x39}) + kId;
    const Bytes wout = bytes({X, FITEST_REWIND, X, FITEST_WORDOUT, 1, 0x00, 0x00, 0x00, 0x06}) + kId;
    const Bytes range3 = bytes({X, FITEST_REWIND, X, FITEST_RANGE, 3, 0x30, 0x39}) + kId;
    const Bytes ff = bytes({X, FITEST_REWIND, 'A', X, X}) + kId;
    const Bytes ext3 = bytes({X, FITEST_EXT, 3, 'D', 'O', 'C'}) + kId;
    const Bytes clsid = bytes({X, FITEST_CLASSID}) + fill(16, 0x11) + kId;
    const Bytes seekPast = bytes({X, FITEST_SEEK, 0, 0, 0x10, 0, 'A'}) + kId;
    const Bytes seekEnd = bytes({X, FITEST_SEEKEND, 0xFF, 0xFF, 0xFF, 0xFE, 'Y', 'Z'}) + kId;
    const Bytes notB = bytes({X, FITEST_REWIND, X, FITEST_NOT, 'A'}) + kId;
    const Bytes zeroCounts = bytes({X, FITEST_REWIND, X, FITEST_RANGE, 0, 1, 2, X, FITEST_WORDOUT, 0, 0, 0, 0xFF, 0xFF,
                                    X, FITEST_SKIP, 0}) + kId;
    const Bytes skip = bytes({X, FITEST_REWIND, X, FITEST_SKIP, 3, 'D'}) + kId;
    const Bytes unused = bytes({X, FITEST_REWIND, X, 0x42, 'Q'}) + kId;
    const Bytes unknownCall = bytes({X, FITEST_REWIND, X, FITEST_CALL, 0x00, 0x01, X, FITEST_END});

    const Program cases[] = {
        {gif, bytes("GIF89a"), 1503, "either matches"},
        {gif, bytes("GIF8"), 0, "either at end of data"},
        {gif, bytes("GIF88a"), 0, "either mismatch"},
        {wout, bytes({0x07, 0x00}), 1503, "word 7 is outside 0..6"},
        {wout, bytes({0x06, 0x00}), 0, "word 6 is inside"},
        {wout, bytes({0x00, 0x01}), 1503, "word 256 (little-endian) is outside"},
        {wout, bytes({0x07}), 0, "half a word"},
        {range3, bytes("12a"), 0, "third byte out of range"},
        {range3, bytes("123"), 1503, "three bytes in range"},
        {ff, bytes({'A', 0xFF}), 1503, "escaped FF"},
        {ff, bytes({'A'}), 0, "escaped FF at end of data"},
        {ff, bytes({'A', 0xFE}), 0, "escaped FF mismatch"},
        {ext3, {}, 1503, "extension", "DOC"},
        {ext3, {}, 0, "two-character extension", "DO"},
        {clsid, {}, 0, "class id without storage"},
        {clsid, {}, 1503, "class id of a storage", "", true},
        {seekPast, bytes("AAAA"), 0, "seek past the end, then end of data"},
        {seekEnd, bytes("WXYZ"), 1503, "seek from the end"},
        {seekEnd, bytes("Z"), 0, "seek from the end before the start"},
        {notB, bytes("B"), 1503, "not-equal"},
        {notB, bytes("A"), 0, "not-equal sees the byte"},
        {notB, {}, 0, "not-equal at end of data"},
        {zeroCounts, {}, 1503, "zero counts read nothing"},
        {skip, bytes("abcD"), 1503, "skip"},
        {skip, bytes("ab"), 0, "skip at end of data"},
        {unused, bytes("Q"), 1503, "unused operation byte is passed over"},
        {unknownCall, bytes("x"), 0, "unknown recogniser number"},
    };
    for (const Program &r : cases) EXPECT_EQ(run(r), r.expected) << r.what;
}

TEST(Interpreter, LiteralReadsAreUnsigned)
{
    EXPECT_EQ(run({bytes({X, FITEST_REWIND, 0x89, 'P'}) + kId, bytes({0x89, 'P'}), 1503, ""}), 1503);
}

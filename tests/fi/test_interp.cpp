// The interpreter, one instruction family at a time, on programs written out byte by byte.
#include <gtest/gtest.h>

#include "fi_int.h"
#include "memfile.h"
#include "scan_check.h"

using namespace vytest;

namespace {

// Runs table rows through _FITestOne and checks the ID that comes back, 0 meaning no match. The
// first tests use small hand-written programs: each Program pairs instruction bytes with file
// bytes, an extension and a storage flag, and run sets up a fresh stream for it. The last test
// takes the library's real rows and compares _FITestOne with InterpretStepwise, a plain loop, by
// passing both to RunScan with the same data and seed. RunScan's functions receive only the
// stream, so the row and extension travel in gRow and gExt, which must be set before each run.
struct Program {
    Bytes program;
    Bytes file;
    FileId expected;
    const char *what;
    std::string ext = "";
    bool storage = false;
};

constexpr int X = FITEST_ESC;
// The operand is big-endian: 0x05DF is 5 * 256 + 223 = 1503. Appended to a program, it turns "all
// comparisons passed" into a visible result.
const Bytes kId = bytes({X, FITEST_ID, 0x05, 0xDF, X, FITEST_END});  // result 1503

FileId run(const Program &r)
{
    MemFile f(r.file);
    Stream s(f);
    unsigned char ext[3] = {0, 0, 0};
    // Missing characters stay 0, so "DO" becomes D, O, 0 and fails against a row that asks for
    // "DOC".
    for (size_t i = 0; i < r.ext.size() && i < 3; ++i) ext[i] = static_cast<unsigned char>(r.ext[i]);
    unsigned char clsid[16];
    // Matches the 16 bytes of 0x11 in the clsid program, so there only the storage flag decides
    // the outcome.
    std::memset(clsid, 0x11, 16);
    return _FITestOne(r.program.data(), s, ext, r.storage ? 1 : 0, clsid);
}

}  // namespace

TEST(Interpreter, Instructions)
{
    const Bytes gif = bytes({X, FITEST_REWIND, 'G', 'I', 'F', '8', X, FITEST_EITHER, 0x37, 0x39}) + kId;
    // The bounds 0x0000 and 0x0006 are big-endian in the program, while the word read from the
    // file is little-endian: file bytes 00 01 make 256, not 1.
    const Bytes wout = bytes({X, FITEST_REWIND, X, FITEST_WORDOUT, 1, 0x00, 0x00, 0x00, 0x06}) + kId;
    const Bytes range3 = bytes({X, FITEST_REWIND, X, FITEST_RANGE, 3, 0x30, 0x39}) + kId;
    const Bytes ff = bytes({X, FITEST_REWIND, 'A', X, X}) + kId;
    const Bytes ext3 = bytes({X, FITEST_EXT, 3, 'D', 'O', 'C'}) + kId;
    const Bytes clsid = bytes({X, FITEST_CLASSID}) + fill(16, 0x11) + kId;
    // The offset is 0x00001000, or 4096, far beyond the four bytes of the file used with it.
    const Bytes seekPast = bytes({X, FITEST_SEEK, 0, 0, 0x10, 0, 'A'}) + kId;
    // 0xFFFFFFFE is -2 as a signed offset from the end. In "WXYZ" that lands on Y; in the one-byte
    // "Z" it would fall before the start.
    const Bytes seekEnd = bytes({X, FITEST_SEEKEND, 0xFF, 0xFF, 0xFF, 0xFE, 'Y', 'Z'}) + kId;
    const Bytes notB = bytes({X, FITEST_REWIND, X, FITEST_NOT, 'A'}) + kId;
    // Run on an empty file, where a single read by any of the three instructions would fail the
    // row. The operands must still be stepped over, or they would be taken for literals.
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
    // The byte must compare as 137. Held in a signed char it would be -119 and never equal the
    // value read from the stream.
    EXPECT_EQ(run({bytes({X, FITEST_REWIND, 0x89, 'P'}) + kId, bytes({0x89, 'P'}), 1503, ""}), 1503);
}

namespace {

// The interpreter as first written, one loop over every instruction from the first: the
// reference for the library's, which does a row's opening seek and literal before its loop.
uint16_t StepBe16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
int32_t StepBe32(const unsigned char *p)
{
    // The bytes are combined unsigned, so a high first byte does not overflow a signed shift; the
    // final conversion makes FF FF FF FE into -2.
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

// Returns 0 at the first comparison, seek or read that fails. The pointer t has no bound, so a row
// must end in an ID or a CALL. ext must hold three bytes, and classId sixteen when isStorage is
// set.
FileId InterpretStepwise(const unsigned char *t, VwCharStream *s, const unsigned char *ext, uint16_t isStorage,
                         const unsigned char *classId)
{
    for (;;) {
        if (*t != FITEST_ESC) {
            int c = vxgetc(s);
            if (c == -1 || c != *t) return 0;
            ++t;
            continue;
        }
        const unsigned char op = t[1];
        t += 2;
        switch (op) {
        case FITEST_ESC:
            if (vxgetc(s) != 0xFF) return 0;
            break;
        case FITEST_SEEK:
            if (VwCharSeek(s, StepBe32(t), 0) != 0) return 0;
            t += 4;
            break;
        case FITEST_NOT: {
            int c = vxgetc(s);
            // End of data needs its own test: -1 differs from every operand byte and would
            // otherwise pass as "not equal".
            if (c == -1 || c == t[0]) return 0;
            t += 1;
            break;
        }
        case FITEST_RANGE:
            for (unsigned n = t[0]; n > 0; --n) {
                int c = vxgetc(s);
                if (c == -1 || c < t[1] || c > t[2]) return 0;
            }
            t += 3;
            break;
        case FITEST_WORDOUT: {
            const uint16_t lo = StepBe16(t + 1), hi = StepBe16(t + 3);
            for (unsigned n = t[0]; n > 0; --n) {
                // Both bytes are fetched before either is tested, so a file ending in half a word
                // still gets the second read.
                int b0 = vxgetc(s), b1 = vxgetc(s);
                if (b0 == -1 || b1 == -1) return 0;
                const uint16_t v = uint16_t(b0 + 256 * b1);
                if (v >= lo && v <= hi) return 0;
            }
            t += 5;
            break;
        }
        case FITEST_SKIP:
            for (unsigned n = t[0]; n > 0; --n)
                if (vxgetc(s) == -1) return 0;
            t += 1;
            break;
        case FITEST_ID: return StepBe16(t);
        case FITEST_REWIND:
            if (VwCharSeek(s, 0, 0) != 0) return 0;
            break;
        case FITEST_CALL: {
            // A call ends the row: the recogniser's answer is the result, and a number without a
            // recogniser gives 0.
            FIRecogniser fn = FIFindRecogniser(StepBe16(t));
            return fn ? fn(s) : 0;
        }
        case FITEST_EITHER: {
            int c = vxgetc(s);
            if (c == -1 || (c != t[0] && c != t[1])) return 0;
            t += 2;
            break;
        }
        case FITEST_EXT: {
            // Only three characters are gathered from the name, so the comparison is capped at
            // three, while t below still advances by the full count to reach the next instruction.
            const unsigned n = t[0] > 3 ? 3 : t[0];
            if (std::memcmp(ext, t + 1, n) != 0) return 0;
            t += 1 + t[0];
            break;
        }
        case FITEST_SEEKEND:
            if (VwCharSeek(s, StepBe32(t), 2) != 0) return 0;
            t += 4;
            break;
        case FITEST_CLASSID:
            // The flag is tested first, so the class identifier is not looked at for a plain file.
            if (!isStorage || std::memcmp(classId, t, 16) != 0) return 0;
            t += 16;
            break;
        // An operation byte not listed here has no operands: the escape and the byte are already
        // behind t, and the loop goes on.
        default: break;
        }
    }
}

// The row under test and what the walk gathered, for the one-argument form the proof takes.
const unsigned char *gRow = nullptr;
unsigned char gExt[3] = {0, 0, 0};
// Both wrappers pass a storage flag of 0, so class identifier rows are rejected before these zeros
// could matter.
const unsigned char kNoClass[16] = {};

FileId RowFast(VwCharStream *s) { return _FITestOne(gRow, s, gExt, 0, kNoClass); }
FileId RowStepwise(VwCharStream *s) { return InterpretStepwise(gRow, s, gExt, 0, kNoClass); }

}  // namespace

// Every row of the table, on files that begin with its first fixed comparison where it has one
// (at its place, then damaged) and on random ones, with and without an extension it names,
// through handles that misbehave: the library's interpreter and the reference agree on the
// answer, the handle operations and the stream left behind.
TEST(InterpreterFast, EveryRowSameAsTheStepwiseInterpreter)
{
    uint16_t count = 0;
    const FIRowFacts *rows = FIRowTable(&count);
    ASSERT_GT(count, 0);
    int matched = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const FIRowFacts &r = rows[i];
        gRow = r.start;
        // Zero bytes up to firstAt put the row's first comparison at the offset where it reads.
        Bytes lead(r.firstAt, 0);
        // For a NOT read, flipping the lowest bit gives a byte that differs from the refused one,
        // such as 0x40 for 0x41. Otherwise the low bound itself passes.
        for (uint8_t k = 0; k < r.firstLen; ++k)  // a byte that passes each of the first reads
            lead.push_back(r.firstOp[k] == FI_FIRST_NOT ? (unsigned char)(r.firstLo[k] ^ 1) : r.firstLo[k]);
        // The lead is followed by spaces, by zeros, or by nothing, so that later comparisons meet
        // different data or run out at once.
        std::vector<Bytes> fixtures = {lead + fill(600, 0x20), lead + fill(3000, 0x00), lead};
        std::vector<unsigned char> telling(r.start, r.start + r.size);  // the row's own bytes
        for (int e = 0; e < 2; ++e) {
            std::memset(gExt, 0, 3);
            // The characters start at k + 3, behind the escape, the operation and the count. If
            // the pattern occurs more than once, the last one found stays in gExt.
            if (e == 1)  // the extension the row names, if it names one
                for (uint16_t k = 0; k + 2 < r.size; ++k)
                    if (r.start[k] == FITEST_ESC && r.start[k + 1] == FITEST_EXT) std::memcpy(gExt, r.start + k + 3, 3);
            SCOPED_TRACE("row " + std::to_string(i + 1));
            // The seed depends only on the row and the extension pass, so a failing round can be
            // repeated exactly.
            Rng rng(i * 7u + (unsigned)e);
            for (int round = 0; round < 12; ++round) {
                const Bytes &base = fixtures[(size_t)round % fixtures.size()];
                // Rounds 0 to 2 use the three fixtures untouched, 3 to 8 damaged copies, and 9 to
                // 11 random bytes that draw on the row's own.
                const Bytes data = round < 3 ? base : round < 9 ? mutate(base, rng, telling) : randomBytes(rng, rng.below(300), telling);
                // Even rounds run without faults. Round 1 is therefore an intact fixture read
                // through a handle that may misbehave.
                const uint32_t seed = rng.next(), faults = round % 2 ? rng.below(40) : 0;
                const Entry entry = Entry(rng.below((uint32_t)Entry::kCount));
                ScanOutcome a = RunScan(RowFast, data, seed, faults, entry);
                ScanOutcome b = RunScan(RowStepwise, data, seed, faults, entry);
                ASSERT_TRUE(a == b) << "round " << round << ": fast gave " << a.id << ", the reference " << b.id;
                matched += a.id != 0;
            }
        }
    }
    // Two interpreters that reject everything would also agree, so a fair number of runs must end
    // in a match.
    EXPECT_GT(matched, 100);
}

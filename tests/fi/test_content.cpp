// The content class of files that no row claims: each class and each way a text stops being
// one, through the record; and the scan against a plain decoder, on every byte value at every
// place and on generated text, through handles that read in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;

namespace {

FIResult IdentifyMemory(const Bytes &data)
{
    IOSpecMemory spec = {data.data(), data.size(), nullptr};
    FIResult r;
    std::memset(&r, 0x5A, sizeof r);
    r.size = sizeof r;
    r.startRow = 0;
    EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, &r), IOERR_OK);
    return r;
}

}  // namespace

TEST(Content, ClassOfUnclaimedFiles)
{
    const std::string utf8 = "na\xC3\xAFve caf\xC3\xA9 \xE2\x82\xAC 5 \xF0\x9F\x98\x80\n";
    Bytes cutAtEdge = fill(65535, 'a') + bytes({0xE2, 0x82});    // the sample ends inside a sequence
    Bytes pastEdge = fill(65536, 'a') + bytes({0x00, 0x01});     // bytes past 64 KiB are not looked at
    struct Case {
        const char *what;
        Bytes data;
        uint16_t want;
    } cases[] = {
        {"empty", Bytes{}, FI_CONTENT_EMPTY},
        {"ASCII with every text control", bytes("a\a\b\t\n\v\f\r\x1B z~"), FI_CONTENT_ASCII},
        {"NUL", bytes("text") + bytes({0x00}) + bytes("text"), FI_CONTENT_BINARY},
        {"DEL", bytes("text\x7Ftext"), FI_CONTENT_BINARY},
        {"other C0 control (SUB)", bytes("text\x1Atext"), FI_CONTENT_BINARY},
        {"UTF-8", bytes(utf8), FI_CONTENT_UTF8},
        {"UTF-8 byte-order mark alone", bytes({0xEF, 0xBB, 0xBF}), FI_CONTENT_UTF8},
        {"UTF-8 byte-order mark and ASCII", bytes({0xEF, 0xBB, 0xBF}) + bytes("plain"), FI_CONTENT_UTF8},
        {"UTF-8 with a NUL", bytes(utf8) + bytes({0x00}), FI_CONTENT_BINARY},
        {"Latin-1 is no UTF-8", bytes("caf\xE9 au lait"), FI_CONTENT_BINARY},
        {"overlong slash C0 AF", bytes("a\xC0\xAF"), FI_CONTENT_BINARY},
        {"overlong E0 80 AF", bytes("a\xE0\x80\xAF"), FI_CONTENT_BINARY},
        {"surrogate ED A0 80", bytes("a\xED\xA0\x80"), FI_CONTENT_BINARY},
        {"past 10FFFF: F4 90 80 80", bytes("a\xF4\x90\x80\x80"), FI_CONTENT_BINARY},
        {"F5 lead byte", bytes("a\xF5\x80\x80\x80"), FI_CONTENT_BINARY},
        {"lone continuation", bytes("a\x80 b"), FI_CONTENT_BINARY},
        {"sequence cut by ASCII", bytes("a\xE2\x82z"), FI_CONTENT_BINARY},
        {"file ends inside a sequence", bytes(utf8) + bytes({0xE2, 0x82}), FI_CONTENT_BINARY},
        {"sample ends inside a sequence at 64 KiB", cutAtEdge + bytes({0xAC}) + bytes("more"), FI_CONTENT_UTF8},
        {"binary past 64 KiB", pastEdge, FI_CONTENT_ASCII},
        {"UTF-16LE with its mark", bytes({0xFF, 0xFE, 'h', 0, 'i', 0}), FI_CONTENT_UTF16},
        {"UTF-16BE with its mark", bytes({0xFE, 0xFF, 0, 'h', 0, 'i'}), FI_CONTENT_UTF16},
        {"UTF-16 without a mark", bytes({'h', 0, 'i', 0}), FI_CONTENT_BINARY},
    };
    for (const Case &c : cases) {
        FIResult r = IdentifyMemory(c.data);
        EXPECT_EQ(r.id, FI_UNKNOWN) << c.what;  // the class never changes the file ID
        EXPECT_EQ(r.contentClass, c.want) << c.what;
        EXPECT_EQ(r.basis, FI_BASIS_NONE) << c.what;
        EXPECT_STREQ(r.rowText, "") << c.what;
    }

    std::mt19937 rng(3);
    Bytes noise(5000);
    for (auto &b : noise) b = uint8_t(rng());
    noise[0] = 0x01;  // keep clear of signatures and byte-order marks
    EXPECT_EQ(IdentifyMemory(noise).contentClass, FI_CONTENT_BINARY);
    // A claimed file has no content class.
    EXPECT_EQ(IdentifyMemory(bytes("GIF89a")).contentClass, FI_CONTENT_NONE);
}

namespace {

// The content class worked out the plain way: decode the first 64 KiB code point by code point.
uint16_t ReferenceClass(const Bytes &file)
{
    if (file.empty()) return FI_CONTENT_EMPTY;
    if (file.size() >= 2 && ((file[0] == 0xFF && file[1] == 0xFE) || (file[0] == 0xFE && file[1] == 0xFF)))
        return FI_CONTENT_UTF16;
    const size_t n = std::min<size_t>(file.size(), 65536);
    const bool cut = n == 65536;
    auto text = [](unsigned c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0x07 && c <= 0x0D) || c == 0x1B; };
    bool ascii = true, utf8 = true, multi = false;
    for (size_t i = 0; i < n && utf8;) {
        const unsigned c = file[i];
        if (c < 0x80) {
            if (!text(c)) return FI_CONTENT_BINARY;
            ++i;
            continue;
        }
        ascii = false;
        multi = true;
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || c > 0xF4) { utf8 = false; break; }
        uint32_t cp = c & (0xFF >> (len + 1));
        size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            if ((file[i + k] & 0xC0) != 0x80) { utf8 = false; break; }
            cp = cp << 6 | (file[i + k] & 0x3F);
        }
        if (!utf8) break;
        if (k < len) {
            // Cut by the end: fine where the sample was cut, if what is there can still start a
            // well-formed sequence.
            if (!cut) utf8 = false;
            const unsigned c1 = k > 1 ? file[i + 1] : 0x80;
            if (c == 0xC0 || c == 0xC1 || (c == 0xE0 && k > 1 && c1 < 0xA0) || (c == 0xED && k > 1 && c1 > 0x9F) ||
                (c == 0xF0 && k > 1 && c1 < 0x90) || (c == 0xF4 && k > 1 && c1 > 0x8F))
                utf8 = false;
            break;
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) utf8 = false;
        i += len;
    }
    if (ascii) return FI_CONTENT_ASCII;
    if (!utf8) {
        // A later non-text ASCII byte makes no difference: binary either way.
        return FI_CONTENT_BINARY;
    }
    return multi ? FI_CONTENT_UTF8 : FI_CONTENT_BINARY;
}

Bytes TextLike(std::mt19937 &rng, size_t size)
{
    static const std::vector<Bytes> pieces = {
        bytes("the "), bytes("quick "), bytes("brown fox"), bytes("\n"), bytes("\r\n"), bytes("\t"), bytes("0123456789"),
        bytes("caf\xC3\xA9"), bytes("\xE2\x82\xAC"), bytes("\xF0\x9F\x98\x80"), bytes("\xD0\x96"), bytes("\xEF\xBB\xBF"),
    };
    static const std::vector<Bytes> faults = {
        bytes({0x00}), bytes({0x7F}), bytes({0x01}), bytes({0x1A}), bytes({0x1F}), bytes({0x1B}), bytes({0x07}),
        bytes({0x80}), bytes({0xC0, 0xAF}), bytes({0xC1, 0xBF}), bytes({0xE0, 0x80, 0x80}), bytes({0xED, 0xA0, 0x80}),
        bytes({0xF4, 0x90, 0x80, 0x80}), bytes({0xF5}), bytes({0xFF}), bytes({0xE2, 0x82}), bytes({0xC3}),
    };
    Bytes out;
    const int faultRate = int(rng() % 4) == 0 ? 0 : 1 + int(rng() % 400);  // a quarter has none
    const int wideRate = 1 + int(rng() % 200);  // how rare the pieces beyond ASCII are
    while (out.size() < size) {
        const bool fault = faultRate && int(rng() % faultRate) == 0;
        const bool wide = int(rng() % wideRate) == 0;
        const Bytes &p = fault ? faults[rng() % faults.size()] : wide ? pieces[7 + rng() % 5] : pieces[rng() % 7];
        out.insert(out.end(), p.begin(), p.end());
    }
    out.resize(size);
    return out;
}

}  // namespace

TEST(Content, ClassAgreesWithAPlainDecoder)
{
    // Every byte value at every place of a few runs of ASCII text, and a sequence left open
    // across runs of ASCII of every length: the blocks that are passed over whole included.
    // The two lines are 112 bytes: a block of 64, then blocks of 16, then single bytes.
    const Bytes line = bytes("A line of plain text, then some more of it. 0123456789\n");
    for (size_t at = 0; at < 2 * line.size(); ++at)
        for (int b = 0; b < 256; ++b) {
            Bytes file = line + line;
            file[at] = uint8_t(b);
            MemFile f(file);
            ASSERT_EQ(FIContentClass(f.handle()), ReferenceClass(file)) << "byte " << b << " at " << at;
        }
    // The same in a longer run, where the blocks passed over whole are larger: one byte that
    // is no text byte below 80 at every place, each in a file of every length around it.
    Bytes text;
    while (text.size() < 700) text.insert(text.end(), line.begin(), line.end());
    for (size_t at = 0; at < 700; ++at)
        for (int b : {0x00, 0x0E, 0x7F, 0x80, 0xC3, 0xFF})
            for (size_t size : {at + 1, at + 2, at + 63, at + 64, at + 65, at + 130, size_t(700)}) {
                if (size > 700) continue;
                Bytes file(text.begin(), text.begin() + long(size));
                file[at] = uint8_t(b);
                MemFile f(file);
                ASSERT_EQ(FIContentClass(f.handle()), ReferenceClass(file)) << "byte " << b << " at " << at << " of " << size;
            }
    // Sequences of every length split at every place by the end of a 4096-byte block, and
    // ending the file: whole ones are text, one whose last byte is no continuation is not.
    for (const Bytes &seq : {bytes("\xC3\xA9"), bytes("\xE2\x82\xAC"), bytes("\xF0\x9F\x98\x80")})
        for (size_t before = 4096 - seq.size(); before < 4096; ++before)
            for (bool broken : {false, true})
                for (bool last : {false, true}) {
                    Bytes file = fill(before, 'a') + seq;
                    if (broken) file.back() = 'z';
                    if (!last) file = file + line;
                    MemFile f(file);
                    ASSERT_EQ(FIContentClass(f.handle()), ReferenceClass(file))
                        << seq.size() << "-byte sequence from " << before << (broken ? ", broken" : "") << (last ? ", last" : "");
                }
    for (size_t run = 1; run < 40; ++run) {
        const Bytes file = bytes("x\xE2") + fill(run, 'a') + bytes({0x82, 0xAC}) + line;
        MemFile f(file);
        ASSERT_EQ(FIContentClass(f.handle()), FI_CONTENT_BINARY) << run << " ASCII bytes inside a sequence";
    }

    std::mt19937 rng(21);
    for (int i = 0; i < 400; ++i) {
        const size_t sizes[] = {size_t(rng() % 40), size_t(rng() % 5000), size_t(65530 + rng() % 12), size_t(rng() % 70000)};
        Bytes file = TextLike(rng, sizes[rng() % 4]);
        if (rng() % 10 == 0 && file.size() >= 2) { file[0] = 0xFF; file[1] = 0xFE; }
        for (uint32_t maxRead : {0u, 1u, 4095u, 17u}) {
            if (maxRead == 1 && file.size() > 5000) continue;  // one byte a read: keep it small
            MemFile f(file);
            f.maxRead = maxRead;
            ASSERT_EQ(FIContentClass(f.handle()), ReferenceClass(file))
                << "case " << i << ", " << file.size() << " bytes, reads of " << maxRead;
        }
    }
}

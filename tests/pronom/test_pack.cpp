// The packed form of loaded signatures: the shipped files come back from it exactly as the XML
// loader reads them, and bytes that are not a packed form (cut short, damaged, indexes out of
// range) are refused without a read past their end.
#include <gtest/gtest.h>

#include <functional>

#include "pr_embed.h"
#include "pr_pack.h"
#include "pronom_support.h"

using namespace prtest;

namespace {

// Reads the binary signatures first and then adds the container signatures to the same Db. A
// failure is recorded with EXPECT, so the caller still gets control back: null when the binary
// file does not load, but a non-null Db when only the container file fails. Callers therefore
// check the pointer before using it.
std::unique_ptr<pronom::Db> LoadXml(const char *bin, size_t binLen, const char *con, size_t conLen)
{
    const pronom::Limits lim;
    std::string err;
    auto db = pronom::LoadBinary(bin, binLen, lim, err);
    EXPECT_TRUE(db) << err;
    if (db) {
        EXPECT_TRUE(pronom::LoadContainer(*db, con, conLen, lim, err)) << err;
    }
    return db;
}

// Every token names a byte or a class, every format index a format.
void ExpectIndexesInRange(const pronom::Db &db)
{
    // Token values up to kClassBase stand for bytes and those from kClassBase on for entries of
    // db.classes. With two classes, kClassBase + 1 is the last valid token and kClassBase + 2 is
    // the first refused.
    const size_t tokens = pronom::kClassBase + db.classes.size(), formats = db.formats.size();
    auto segment = [&](const pronom::Segment &s) {
        // A failed ASSERT inside a lambda leaves only that lambda, so the walk goes on with the
        // next segment and can report several bad places in one run.
        for (const pronom::Alt &a : s.alts)
            for (pronom::Token t : a.tok) ASSERT_LT(t, tokens);
    };
    // Serves both the binary signatures and those inside container files, because the tokens of
    // both index the one class table of the Db.
    auto sigs = [&](const std::vector<pronom::Signature> &v) {
        for (const pronom::Signature &s : v)
            for (const pronom::ByteSeq &q : s.seqs)
                for (const pronom::SubSeq &sub : q.subs) {
                    for (const pronom::Segment &g : sub.left) segment(g);
                    segment(sub.anchor);
                    for (const pronom::Segment &g : sub.right) segment(g);
                }
    };
    auto indexes = [&](const std::vector<uint32_t> &v) {
        for (uint32_t f : v) ASSERT_LT(f, formats);
    };
    sigs(db.sigs);
    // sigFormats runs parallel to sigs: entry i lists the formats that signature i stands for, so
    // a length mismatch would leave a signature without its list.
    ASSERT_EQ(db.sigFormats.size(), db.sigs.size());
    for (const auto &v : db.sigFormats) indexes(v);
    for (const pronom::ContainerSig &cs : db.containers) {
        indexes(cs.formats);
        for (const pronom::ContainerFile &f : cs.files) sigs(f.sigs);
    }
    for (const auto &[id, f] : db.formatById) ASSERT_LT(f, formats);
    for (const auto &[puid, f] : db.formatByPuid) ASSERT_LT(f, formats);
    for (const auto &[ext, v] : db.byExtension) indexes(v);
    // beats and trigger have one entry per format. The entries of beats are format indexes
    // themselves and are checked below; for trigger only the length matters here.
    ASSERT_EQ(db.beats.size(), formats);
    ASSERT_EQ(db.trigger.size(), formats);
    for (const auto &v : db.beats) indexes(v);
}

// A little of everything the loaders fill: byte classes, BOF, EOF and variable sequences,
// fragments, alternatives, gaps, extensions, priorities, a container signature whose format the
// binary file lacks, a trigger.
std::unique_ptr<pronom::Db> SmallDb()
{
    // Signature 1 has a BOF and an EOF sequence, with fragments on both sides of its first anchor.
    // Signature 2 has no Reference, which makes it the variable one. The &amp; is the XML escape
    // of the & in its byte class.
    const std::string sigs =
        "<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" "
        "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"4\"><Sequence>'AB' [30:39] {2-*} (4344|45)</Sequence>"
        "<LeftFragment MaxOffset=\"2\" MinOffset=\"1\" Position=\"1\">[!00]</LeftFragment>"
        "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">46</RightFragment></SubSequence></ByteSequence>"
        "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"1\"><Sequence>5A ?? 59</Sequence>"
        "</SubSequence></ByteSequence></InternalSignature>"
        "<InternalSignature ID=\"2\"><ByteSequence><SubSequence Position=\"1\" SubSeqMinOffset=\"3\">"
        "<Sequence>[&amp;0F] 'x'</Sequence></SubSequence></ByteSequence></InternalSignature>";
    // AbC and abc differ only in case and meet under the key "abc", so that one extension leads to
    // two formats.
    const std::string formats =
        format(1, "<Extension>AbC</Extension><HasPriorityOverFileFormatID>2</HasPriorityOverFileFormatID>", 1) +
        format(2, "<Extension>abc</Extension><Extension>d</Extension>", 2);
    // Signature 77 maps to t/9, which the binary file does not define, so loading this adds a
    // third format. The second File, c, has a path and no signature, which covers an empty
    // signature list.
    const std::string con =
        "<ContainerSignatureMapping schemaVersion=\"1.0\" signatureVersion=\"9\"><ContainerSignatures>"
        "<ContainerSignature Id=\"77\" ContainerType=\"ZIP\"><Description>made up</Description><Files>"
        "<File><Path>a/b</Path><BinarySignatures><InternalSignatureCollection><InternalSignature ID=\"1\">"
        "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\">"
        "<Sequence>'deep' [30:39]</Sequence></SubSequence></ByteSequence></InternalSignature></InternalSignatureCollection>"
        "</BinarySignatures></File><File><Path>c</Path></File></Files></ContainerSignature></ContainerSignatures>"
        "<FileFormatMappings><FileFormatMapping signatureId=\"77\" Puid=\"t/9\"/></FileFormatMappings>"
        "<TriggerPuids><TriggerPuid ContainerType=\"ZIP\" Puid=\"t/1\"/></TriggerPuids></ContainerSignatureMapping>";
    const std::string bin = BinaryFile(sigs, formats);
    // bin and con end with this function while the Db lives on, so a loaded Db must own its
    // contents and not point into the XML text.
    return LoadXml(bin.data(), bin.size(), con.data(), con.size());
}

TEST(PronomPack, ShippedPackedIsWhatTheXmlLoads)
{
    const pronom::Blob b = pronom::ShippedBinary(), c = pronom::ShippedContainer(), p = pronom::ShippedPacked();
    auto xml = LoadXml(b.data, b.size, c.data, c.size);
    ASSERT_TRUE(xml);
    // The build packed the XML of this tree with this loader.
    EXPECT_TRUE(pronom::PackDb(*xml) == std::string(p.data, p.size));
    std::string err;
    auto packed = pronom::UnpackDb(p.data, p.size, err);
    ASSERT_TRUE(packed) << err;
    // The sizes are asserted before each loop because the loop indexes both vectors by the length
    // of one. Comparing entry by entry names the format, signature or container that differs,
    // which the whole comparison at the end cannot.
    ASSERT_EQ(packed->formats.size(), xml->formats.size());
    for (size_t i = 0; i < xml->formats.size(); ++i)
        EXPECT_TRUE(packed->formats[i] == xml->formats[i]) << "format " << i << " " << xml->formats[i].puid;
    ASSERT_EQ(packed->sigs.size(), xml->sigs.size());
    for (size_t i = 0; i < xml->sigs.size(); ++i)
        EXPECT_TRUE(packed->sigs[i] == xml->sigs[i]) << "signature " << xml->sigs[i].id;
    ASSERT_EQ(packed->containers.size(), xml->containers.size());
    for (size_t i = 0; i < xml->containers.size(); ++i)
        EXPECT_TRUE(packed->containers[i] == xml->containers[i]) << "container " << xml->containers[i].id;
    EXPECT_TRUE(*packed == *xml);  // and every other field
    ExpectIndexesInRange(*packed);
}

TEST(PronomPack, SmallDbComesBackWhole)
{
    auto db = SmallDb();
    ASSERT_TRUE(db);
    // These checks guard the fixture: without classes or containers the round trip would still
    // succeed, but would say nothing about those parts.
    ASSERT_FALSE(db->classes.empty());
    ASSERT_EQ(db->containers.size(), 1u);
    ASSERT_EQ(db->formats.size(), 3u);  // t/9 comes from the container file
    const std::string bytes = pronom::PackDb(*db);
    std::string err;
    auto back = pronom::UnpackDb(bytes.data(), bytes.size(), err);
    ASSERT_TRUE(back) << err;
    EXPECT_TRUE(*back == *db);
}

// Every cut is refused; any one byte changed is refused or reads as a Db whose indexes are in
// range (a change of a length or a gap can still read as some other Db).
TEST(PronomPack, CutOrDamagedBytesAreRefusedOrStayInRange)
{
    auto db = SmallDb();
    ASSERT_TRUE(db);
    const std::string bytes = pronom::PackDb(*db);
    std::string err;
    // Runs from the empty input, n = 0, to the form lacking just its last byte; the full length is
    // left out because it must be accepted.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::string cut = bytes.substr(0, n);
        EXPECT_FALSE(pronom::UnpackDb(cut.data(), cut.size(), err)) << "cut at " << n;
        EXPECT_FALSE(err.empty()) << "cut at " << n;
    }
    // One extra NUL is enough: the reader must end exactly at the end of the input, not merely
    // find all it needs.
    const std::string longer = bytes + '\0';
    EXPECT_FALSE(pronom::UnpackDb(longer.data(), longer.size(), err));
    EXPECT_EQ(err, "bytes after the signatures");
    size_t refused = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        for (unsigned char v : {0x00, 0x01, 0x7F, 0xFF}) {
            std::string d = bytes;
            // A byte that already has the value would leave the form undamaged. The cast matters
            // where char is signed: there a stored 0xFF reads as -1 and would not equal 255.
            if ((unsigned char)d[i] == v) continue;
            d[i] = char(v);
            auto got = pronom::UnpackDb(d.data(), d.size(), err);
            if (!got) {
                ++refused;
                EXPECT_FALSE(err.empty());
                continue;
            }
            // ExpectIndexesInRange does not know which damage it is looking at, so the trace adds
            // the byte's position and its new value, in decimal, to its failures.
            SCOPED_TRACE("byte " + std::to_string(i) + " set to " + std::to_string(v));
            ExpectIndexesInRange(*got);
        }
    // Keeps the loop from passing if no damaged form were ever refused.
    EXPECT_GT(refused, 0u);
}

// What a packed form must not give the matcher, each made in a Db and packed.
TEST(PronomPack, OutOfRangeContentIsRefused)
{
    // damage changes a freshly loaded Db in place, and err is the whole message expected, not a
    // part of it.
    struct Case {
        const char *name;
        std::function<void(pronom::Db &)> damage;
        const char *err;
    };
    // The entries reach into SmallDb by fixed positions, such as containers[0].files[0].sigs[0],
    // so a change to its XML must keep those parts. Several use the first value past the end: with
    // three formats the valid indexes are 0 to 2, and formats.size() gives 3.
    const Case cases[] = {
        {"token past the classes",
         [](pronom::Db &d) { d.sigs[0].seqs[0].subs[0].anchor.alts[0].tok[0] = pronom::Token(pronom::kClassBase + d.classes.size()); },
         "a token out of range"},
        {"token in a container's signature",
         [](pronom::Db &d) { d.containers[0].files[0].sigs[0].seqs[0].subs[0].anchor.alts[0].tok.push_back(0xFFFF); },
         "a token out of range"},
        {"signature's format", [](pronom::Db &d) { d.sigFormats[1].push_back(uint32_t(d.formats.size())); },
         "a format index out of range"},
        {"container's format", [](pronom::Db &d) { d.containers[0].formats[0] = 1000; }, "a format index out of range"},
        {"format by PUID", [](pronom::Db &d) { d.formatByPuid["t/1"] = uint32_t(d.formats.size()); },
         "a format index out of range"},
        {"format by ID", [](pronom::Db &d) { d.formatById[5] = uint32_t(d.formats.size()); }, "a format index out of range"},
        {"format by extension", [](pronom::Db &d) { d.byExtension["abc"].push_back(7); }, "a format index out of range"},
        {"priority", [](pronom::Db &d) { d.beats[0].push_back(uint32_t(d.formats.size())); }, "a format index out of range"},
        {"signature formats short", [](pronom::Db &d) { d.sigFormats.pop_back(); }, "formats of signatures that are not there"},
        {"triggers short", [](pronom::Db &d) { d.trigger.pop_back(); }, "per-format tables of another length"},
        {"anchor", [](pronom::Db &d) { d.sigs[0].seqs[0].anchor = pronom::Anchor(3); }, "an unknown anchor"},
        {"container type", [](pronom::Db &d) { d.containers[0].type = pronom::ContainerType(2); },
         "an unknown container type"},
    };
    for (const Case &c : cases) {
        // A new Db for each case keeps one damage from adding to the next, which could bring up a
        // different message first.
        auto db = SmallDb();
        ASSERT_TRUE(db);
        c.damage(*db);
        // PackDb has to write the damaged Db as it stands, without refusing it, so that the check
        // under test is the one in UnpackDb.
        const std::string bytes = pronom::PackDb(*db);
        std::string err;
        EXPECT_FALSE(pronom::UnpackDb(bytes.data(), bytes.size(), err)) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
    }
    std::string err;
    std::string other = pronom::PackDb(*SmallDb());
    // Only this byte differs from a form that is otherwise well made, so the refusal below comes
    // from it alone.
    other[7] = char(other[7] + 1);  // another layout version
    EXPECT_FALSE(pronom::UnpackDb(other.data(), other.size(), err));
    EXPECT_EQ(err, "not packed signatures of this version");
}

}  // namespace

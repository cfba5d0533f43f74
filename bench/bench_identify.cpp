// Identification cost, all in memory: the whole table walk on files of a few kinds (known,
// unknown text, unknown noise, empty), and each recogniser family on its own over the two
// kinds of file that no row claims early, text and noise, where every family runs in full.
#include <benchmark/benchmark.h>

#include "memfile.h"

using namespace vytest;

namespace {

const Bytes &plainText()
{
    static const Bytes b = [] {
        Bytes t;
        for (int i = 0; i < 200; ++i) t = t + bytes("The quick brown fox jumps over the lazy dog.\r\n");
        return t;
    }();
    return b;
}

const Bytes &noise()
{
    static const Bytes b = [] {
        Bytes n(65536);
        uint32_t x = 12345;
        for (auto &c : n) {
            x = x * 1103515245 + 12345;
            c = (unsigned char)(x >> 24);
        }
        return n;
    }();
    return b;
}

// A short note, smaller than one stream buffer.
const Bytes &shortText()
{
    static const Bytes b = bytes("Meeting moved to Thursday, 10:00, room 4.\nBring the figures.\n");
    return b;
}

void identifyLoop(benchmark::State &state, const Bytes &data, const char *name)
{
    MemFile f(data, name);
    for (auto _ : state) {
        FileId id = 0;
        FIIdHandle(f.handle(), &id);
        benchmark::DoNotOptimize(id);
    }
}

void BM_Png(benchmark::State &st)
{
    identifyLoop(st, bytes({0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10}) + fill(4000, 1), "a.png");
}
void BM_PlainText(benchmark::State &st) { identifyLoop(st, plainText(), "notes.txt"); }
void BM_ShortText(benchmark::State &st) { identifyLoop(st, shortText(), "note.txt"); }
void BM_Binary(benchmark::State &st) { identifyLoop(st, noise(), "random.bin"); }
void BM_Empty(benchmark::State &st) { identifyLoop(st, Bytes{}, "empty"); }

BENCHMARK(BM_Png);
BENCHMARK(BM_PlainText);
BENCHMARK(BM_ShortText);
BENCHMARK(BM_Binary);
BENCHMARK(BM_Empty);

// One family: its recognisers in turn on one stream, each from offset 0, as the walk hands
// them a stream whose first buffer is already filled.  Argument 0 is text, 1 is noise.
template <size_t N>
void familyLoop(benchmark::State &state, FileId (*const (&fns)[N])(VwCharStream *))
{
    MemFile f(state.range(0) == 0 ? plainText() : noise());
    Stream s(f);
    for (auto _ : state) {
        for (auto fn : fns) {
            (void)VwCharSeek(s, 0, 0);
            benchmark::DoNotOptimize(fn(s));
        }
    }
    state.SetLabel(state.range(0) == 0 ? "text" : "noise");
}

#define FAMILY(name, ...)                                                  \
    void BM_Family_##name(benchmark::State &st)                           \
    {                                                                      \
        static FileId (*const fns[])(VwCharStream *) = {__VA_ARGS__};     \
        familyLoop(st, fns);                                               \
    }                                                                      \
    BENCHMARK(BM_Family_##name)->Arg(0)->Arg(1)

FAMILY(WordPerfect42, FIWordPerfect42);
FAMILY(WordStar, FIWordstar4);
FAMILY(Volkswriter, FIVolkswriter);
FAMILY(XyWrite, FIXyWrite_Fft_Sprint);
FAMILY(SmartIwpWordMarc, FISmart, FIIwp, FIWordMarc);
FAMILY(MultiMate, FIMultiMateText, FIMultiMateNote);
FAMILY(AmiPro, FIAmiPro);
FAMILY(Html, FIHtml);
FAMILY(Mail, FITextMail, FIvCard);
FAMILY(DBaseDx, FIDBase, FIDx, FIDx31);
FAMILY(RBase, FIRBase, FIRBaseFile1, FIRBaseFile3);
FAMILY(ParadoxDifWks, FIParadox3, FIDif, FIGenericWKS);
FAMILY(Fax, FIFax);
FAMILY(Cgm, FICGM);
FAMILY(PostScript, FIPostScript, FIEpsTiff);
FAMILY(XWindow, FIXBitmap, FIXPixmap, FIXDump);
FAMILY(IconPaintPif, FIWindowsIconOrCursor, FIMacPaint, FIIBMPIF);
FAMILY(Cad, FIDxfa, FIIGES);
FAMILY(Quicktime, FIQuicktime);
FAMILY(Archive, FIZipExe, FIUnixTAR, FILzhSfx);
FAMILY(NoClassId, FINoClassID);

#undef FAMILY

}  // namespace

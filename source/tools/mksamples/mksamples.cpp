// Writes the bundled sample files: small files of many formats, built byte by byte (and,
// for the OLE2 compound files, with libgsf's writer), so that no sample comes from elsewhere.
#include <gsf/gsf.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
// main sets this before the first WriteSample call. It needs no trailing slash, since WriteSample
// puts one between it and the name.
std::string gDir;

// A literal passed here ends at its first NUL, because it becomes a std::string on the way. Zero
// bytes inside a sample are therefore written with Bytes{...} or Zeros.
Bytes Str(const std::string &s) { return Bytes(s.begin(), s.end()); }
// The left operand is taken by value, so a named buffer used there, such as local in the zip
// sample, is copied and keeps its contents.
Bytes operator+(Bytes a, const Bytes &b) { a.insert(a.end(), b.begin(), b.end()); return a; }
Bytes Zeros(size_t n, unsigned char v = 0) { return Bytes(n, v); }
// Bits above the low 16 are dropped: Le16(0xFFFD) gives FD FF.
Bytes Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The reflected CRC-32 that both PNG and ZIP use: the register starts at all ones and is
// complemented at the end. The range is half open and cut to the buffer, so the defaults cover
// everything. Over the four bytes IEND it gives AE426082.
uint32_t Crc32(const Bytes &b, size_t from = 0, size_t to = SIZE_MAX)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = from; i < b.size() && i < to; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320 : c >> 1;
    }
    return ~c;
}

// An existing file of that name is replaced. The directory must already exist, as fopen creates
// none; a file that cannot be opened ends the whole run with status 1, leaving the samples written
// before it. Binary mode keeps the line ends as given.
void WriteSample(const std::string &name, const Bytes &data)
{
    std::string path = gDir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) { std::perror(path.c_str()); std::exit(1); }
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Builds the compound file in memory and returns a copy of its bytes. The class id goes on the
// root storage, and each pair becomes a stream directly under it, in the order given. gsf_init
// must have run before.
Bytes Ole2File(const unsigned char cls[16], const std::vector<std::pair<std::string, Bytes>> &streams)
{
    GsfOutput *mem = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(mem);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), cls);
    for (const auto &[name, data] : streams) {
        // FALSE asks for a stream rather than a nested storage.
        GsfOutput *c = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        gsf_output_write(c, data.size(), data.data());
        gsf_output_close(c);
        g_object_unref(c);
    }
    // Closing the container writes out its directory and allocation tables, so it must come after
    // the streams are closed and before the bytes are fetched.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    // The pointer leads into the buffer that mem owns, so the bytes are copied out before mem is
    // released.
    const guint8 *p = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    Bytes out(p, p + gsf_output_size(mem));
    g_object_unref(mem);
    return out;
}

// The length counts the data alone, while the CRC covers type and data. An empty IEND is thus a
// length of 0, the four letters and their CRC, 12 bytes in all. The type must be four characters.
Bytes PngChunk(const std::string &type, const Bytes &data)
{
    Bytes body = Str(type) + data;
    return Be32(uint32_t(data.size())) + body + Be32(Crc32(body));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) { std::fprintf(stderr, "usage: mksamples DIR\n"); return 2; }
    gDir = argv[1];
    gsf_init();

    // Images
    WriteSample("picture.gif", Str("GIF89a") + Le16(1) + Le16(1) + Bytes{0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF} +
                             Bytes{0x2C} + Le16(0) + Le16(0) + Le16(1) + Le16(1) + Bytes{0, 2, 2, 0x44, 0x01, 0, 0x3B});
    // 1x1 grey PNG; the IDAT is a stored zlib block of the one filtered row.
    Bytes raw = {0x00, 0x80};
    // Adler-32 of the uncompressed row, which zlib puts after the data. For 00 80 the pair (a, b)
    // goes from (1, 0) to (1, 1) to (129, 130), so the value stored is 00820081.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) { a = (a + c) % 65521; b = (b + a) % 65521; }
    // 78 01 is the zlib header and the next 01 marks a final, stored block. Its length 2 is
    // followed by the complement FFFD; both must change if raw changes size.
    Bytes idat = Bytes{0x78, 0x01, 0x01} + Le16(2) + Le16(0xFFFD) + raw + Be32(b << 16 | a);
    WriteSample("picture.png", Bytes{0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10} +
                             PngChunk("IHDR", Be32(1) + Be32(1) + Bytes{8, 0, 0, 0, 0}) + PngChunk("IDAT", idat) +
                             PngChunk("IEND", {}));
    WriteSample("photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10} + Str("JFIF") + Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0, 0} +
                           Bytes{0xFF, 0xD9});
    // 58 is 14 bytes of file header, 40 of info header and 4 of pixels: the one 3-byte pixel is
    // padded because rows end on a multiple of four. The pixels start at 14 + 40 = 54.
    WriteSample("image.bmp", Str("BM") + Le32(58) + Le32(0) + Le32(54) + Le32(40) + Le32(1) + Le32(1) + Le16(1) + Le16(24) +
                           Le32(0) + Le32(4) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0) + Bytes{0, 0, 0xFF, 0});
    // The older 12-byte header has 16-bit width and height, so the pixels start at 14 + 12 = 26
    // and the file is 30 bytes.
    WriteSample("os2.bmp", Str("BM") + Le32(30) + Le32(0) + Le32(26) + Le32(12) + Le16(1) + Le16(1) + Le16(1) + Le16(24) +
                         Bytes{0xFF, 0, 0, 0});
    // The directory at offset 8 has one entry, the image width. Its 16-bit value sits in the low
    // half of a 4-byte field, hence the Le16(0) after it; the last Le32(0) says that no directory
    // follows.
    WriteSample("scan.tif", Str("II") + Le16(42) + Le32(8) + Le16(1) + Le16(256) + Le16(3) + Le32(1) + Le16(1) + Le16(0) +
                          Le32(0));
    WriteSample("big-endian.tif", Str("MM") + Bytes{0, 42} + Be32(8) + Bytes{0, 0} + Be32(0));
    WriteSample("screen.pcx", Bytes{0x0A, 5, 1, 8} + Zeros(61) + Bytes{3} + Zeros(62));
    WriteSample("pages.dcx", Bytes{0xB1, 0x68, 0xDE, 0x3A} + Le32(0));
    WriteSample("sun.ras", Bytes{0x59, 0xA6, 0x6A, 0x95} + Be32(1) + Be32(1) + Be32(8) + Be32(1) + Be32(1) + Be32(0) +
                         Be32(0) + Bytes{0});
    WriteSample("clip.wmf", Bytes{0xD7, 0xCD, 0xC6, 0x9A} + Zeros(18));
    WriteSample("plain.wmf", Bytes{0x01, 0x00, 0x09, 0x00, 0x00, 0x03} + Zeros(12));
    // The 32 zero bytes bring the " EMF" signature to offset 40, and the last 64 fill the header
    // to the 108 bytes it declares.
    WriteSample("drawing.emf", Le32(1) + Le32(108) + Zeros(32) + Str(" EMF") + Zeros(64));
    // The 512 leading zeros are the file prefix that precedes the picture proper. The version
    // opcode 0011 02FF then falls at offset 522, after the picture's size and frame.
    WriteSample("mac.pict", Zeros(512) + Zeros(10) + Bytes{0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00});
    WriteSample("targa.tga", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0xFF});

    // Documents
    WriteSample("letter.rtf", Str("{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Dear reader,\\par }\n"));
    WriteSample("manual.pdf", Str("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"));
    WriteSample("wp51.wpd", Bytes{0xFF, 'W', 'P', 'C'} + Le32(16) + Bytes{0x01, 0x0A, 0x00, 0x01} + Zeros(4) + Str("text"));
    // Differs from wp51.wpd in the version bytes at offsets 10 and 11. In both, the 16 in the
    // prefix is the offset at which the text starts.
    WriteSample("wp60.wpd", Bytes{0xFF, 'W', 'P', 'C'} + Le32(16) + Bytes{0x01, 0x0A, 0x02, 0x00} + Zeros(4) + Str("text"));
    WriteSample("book.mif", Str("<MIFFile 5.00> # generated\n<Units Uin>\n"));
    // The block is symmetrical: 1D and the length 007D open it, the same length and 1D close it.
    // 7D is 125, the count of bytes after the first length, so the block fills 128 bytes.
    WriteSample("notes.ws5", Bytes{0x1D, 0x7D, 0x00, 0x00, 'P'} + Zeros(120) + Bytes{'}', 0x00, 0x1D} + Zeros(8));

    // Spreadsheets
    WriteSample("budget.wk1", Bytes{0x00, 0x00, 0x02, 0x00, 0x06, 0x04} + Bytes{0x01, 0x00, 0x00, 0x00});
    WriteSample("budget.wk3", Bytes{0x00, 0x00, 0x1A, 0x00, 0x00, 0x10} + Zeros(26));
    WriteSample("sheet2.xls", Bytes{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00} + Bytes{0x0A, 0x00, 0x00, 0x00});

    // OLE2 compound files
    const unsigned char word97[16] = {0x06, 0x09, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const unsigned char excel97[16] = {0x20, 0x08, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const unsigned char ppt97[16] = {0x10, 0x8D, 0x81, 0x64, 0x9B, 0x4F, 0xCF, 0x11,
                                     0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8};
    const unsigned char zero[16] = {};
    Bytes fib = Bytes{0xEC, 0xA5, 0xC1, 0x00} + Zeros(508);
    WriteSample("letter.doc", Ole2File(word97, {{"WordDocument", fib}, {"1Table", Zeros(64)}}));
    WriteSample("figures.xls", Ole2File(excel97, {{"Workbook", Bytes{0x09, 0x08, 0x10, 0x00} + Zeros(60)}}));
    WriteSample("slides.ppt", Ole2File(ppt97, {{"PowerPoint Document", Zeros(64)}}));
    WriteSample("no-class-id.doc", Ole2File(zero, {{"WordDocument", fib}}));
    WriteSample("no-class-id.xls", Ole2File(zero, {{"Book", Bytes{0x09, 0x08, 0x08, 0x00} + Zeros(60)}}));

    // Multimedia
    WriteSample("tone.wav", Str("RIFF") + Le32(40) + Str("WAVEfmt ") + Le32(16) + Le16(1) + Le16(1) + Le32(8000) +
                          Le32(8000) + Le16(1) + Le16(8) + Str("data") + Le32(4) + Bytes{0x80, 0x90, 0x80, 0x70});
    WriteSample("clip.avi", Str("RIFF") + Le32(28) + Str("AVI LIST") + Le32(16) + Str("hdrlavih") + Le32(0) + Zeros(4));
    WriteSample("tune.mid", Str("MThd") + Be32(6) + Bytes{0, 0, 0, 1, 0, 96} + Str("MTrk") + Be32(4) +
                          Bytes{0x00, 0xFF, 0x2F, 0x00});
    WriteSample("movie.swf", Str("FWS") + Bytes{0x01} + Le32(21) + Zeros(13));

    // Archives and executables
    Bytes content = Str("hello, archive\n");
    uint32_t crc = Crc32(content);
    // The 9 is the length of "hello.txt", here and in the central record; a new name must change
    // both.
    Bytes local = Bytes{'P', 'K', 3, 4} + Le16(10) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(crc) +
                  Le32(uint32_t(content.size())) + Le32(uint32_t(content.size())) + Le16(9) + Le16(0) + Str("hello.txt") +
                  content;
    Bytes central = Bytes{'P', 'K', 1, 2} + Le16(20) + Le16(10) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(crc) +
                    Le32(uint32_t(content.size())) + Le32(uint32_t(content.size())) + Le16(9) + Le16(0) + Le16(0) +
                    Le16(0) + Le16(0) + Le32(0) + Le32(0) + Str("hello.txt");
    // The directory's offset is local.size(), here 30 + 9 + 15 = 54, which holds because the local
    // entry is written first.
    Bytes end = Bytes{'P', 'K', 5, 6} + Le16(0) + Le16(0) + Le16(1) + Le16(1) + Le32(uint32_t(central.size())) +
                Le32(uint32_t(local.size())) + Le16(0);
    WriteSample("bundle.zip", local + central + end);
    WriteSample("old.arc", Bytes{0x1A, 0x08} + Str("HELLO.TXT") + Zeros(4) + Le32(4) + Zeros(10) + Str("hi!\n") +
                         Bytes{0x1A, 0x00});
    WriteSample("files.lzh", Bytes{0x20, 0x00} + Str("-lh0-") + Le32(0) + Le32(0) + Le32(0) + Bytes{0x20, 0x01} +
                           Bytes{0x00} + Zeros(8));
    WriteSample("data.Z", Bytes{0x1F, 0x9D, 0x90, 0x68, 0x00});
    WriteSample("tool.exe", Str("MZ") + Le16(0x90) + Le16(3) + Zeros(58));
    WriteSample("tool.com", Bytes{0xB4, 0x4C, 0xCD, 0x21});


    // Formats settled by recognisers rather than fixed patterns
    WriteSample("page.ps", Str("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n/Times-Roman findfont 12 scalefont setfont\n"
                         "72 720 moveto (Hello) show showpage\n%%EOF\n"));
    WriteSample("index.html", Str("<!DOCTYPE html>\n<html><head><title>Samples</title></head>\n"
                            "<body><p>Small files of many formats.</p></body></html>\n"));
    WriteSample("message.eml", Str("From: archivist@example.org\r\nTo: reader@example.org\r\nSubject: Samples\r\n"
                             "Date: Tue, 22 Dec 2026 10:00:00 +0000\r\n\r\nThe samples are attached.\r\n"));
    WriteSample("contact.vcf", Str("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Example\r\nEMAIL:ada@example.org\r\nEND:VCARD\r\n"));
    WriteSample("cursor.xbm", Str("#define cursor_width 8\n#define cursor_height 8\nstatic unsigned char cursor_bits[] = {\n"
                            "   0x00, 0x18, 0x3c, 0x7e, 0x7e, 0x3c, 0x18, 0x00};\n"));
    WriteSample("dot.xpm", Str("/* XPM */\nstatic char *dot[] = {\n\"2 2 2 1\",\n\". c None\",\n\"# c #000000\",\n"
                         "\".#\",\n\"#.\"};\n"));
    {
        // The height is 32 for a 16-pixel icon because it counts the colour rows and the mask rows
        // together. The mask takes 16 rows of 4 bytes, its 2 bytes per row being padded to four.
        Bytes dib = Le32(40) + Le32(16) + Le32(32) + Le16(1) + Le16(32) + Le32(0) + Le32(0) + Le32(0) + Le32(0) +
                    Le32(0) + Le32(0) + Zeros(16 * 16 * 4 + 16 * 4);
        // The image starts at 22, after the 6-byte header and one 16-byte directory entry.
        WriteSample("app.ico", Le16(0) + Le16(1) + Le16(1) + Bytes{16, 16, 0, 0} + Le16(1) + Le16(32) +
                             Le32(uint32_t(dib.size())) + Le32(22) + dib);
    }
    WriteSample("clip.mov", Be32(16) + Str("mdat") + Zeros(8) + Be32(16) + Str("moov") + Be32(8) + Str("free"));
    {
        // A ustar header: name, mode, uid, gid, size, mtime, checksum, type, ... magic.
        Bytes h(512, 0);
        // No terminator is copied; the zeros already in h end the shorter fields.
        auto put = [&](size_t at, const std::string &v) { for (size_t i = 0; i < v.size(); ++i) h[at + i] = uint8_t(v[i]); };
        Bytes body = Str("hello, tar\n");
        put(0, "hello.txt");
        put(100, "0000644");
        put(108, "0001750");
        put(116, "0001750");
        char size[16];
        // Taken before body is padded, so it gives the true length: 11 bytes become 00000000013 in
        // octal.
        std::snprintf(size, sizeof size, "%011o", unsigned(body.size()));
        put(124, size);
        put(136, "14746011200");
        // The checksum is defined over the header with its own field read as eight spaces, so they
        // must be in place before the sum is taken.
        put(148, "        ");
        h[156] = '0';
        put(257, "ustar");
        put(263, "00");
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        char ck[8];
        // Six octal digits are enough, since 512 bytes of 255 sum to 377000 octal. A NUL and a
        // space then complete the field.
        std::snprintf(ck, sizeof ck, "%06o", sum);
        put(148, ck);
        h[154] = 0;
        h[155] = ' ';
        // Member data fills whole 512-byte blocks, and the two zero blocks written after it end
        // the archive.
        body.resize(512, 0);
        WriteSample("bundle.tar", h + body + Zeros(1024));
    }
    WriteSample("drawing.dxf", Str("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n  0\nEOF\n"));
    {
        // Metafile: BEGIN METAFILE "demo", METAFILE VERSION 1, ... BEGIN PICTURE.
        WriteSample("chart.cgm", Bytes{0x00, 0x25, 0x04, 'd', 'e', 'm', 'o', 0x00} + Bytes{0x10, 0x22, 0x00, 0x01} +
                               Bytes{0x00, 0x64, 0x03, 'p', '1', 0x00} + Bytes{0x00, 0x40});
    }

    {
        // dBASE III table: one character field NAME of 12 bytes, two records.
        Bytes field = Str("NAME") + Zeros(7) + Str("C") + Zeros(4) + Bytes{12, 0} + Zeros(14);
        // The header length 65 is the 32 fixed bytes, one 32-byte field descriptor and the 0D that
        // ends the list. The record length adds one byte for the deletion flag before the field.
        Bytes header = Bytes{0x03, 126, 12, 22} + Le32(2) + Le16(32 + 32 + 1) + Le16(1 + 12) + Zeros(20) + field +
                       Bytes{0x0D};
        WriteSample("people.dbf", header + Str(" Ada Example") + Str(" Ben Example") + Bytes{0x1A});
    }
    {
        // WordPerfect 4.2: text with its function codes (margins, tabs, spacing), each code
        // byte closing its group again.
        Bytes t = Str("Dear reader,") + Bytes{0x0A};
        for (int i = 0; i < 6; ++i) t = t + Bytes{0xC7, 0x00, 0x0A, 0x00, 0x4B, 0xC7} + Str("Line of text.") + Bytes{0x0A};
        WriteSample("letter42.doc", t);
    }

    // Nothing the table knows
    Bytes noise(256);
    // A xorshift generator with a fixed seed, so every run writes the same bytes. The seed must
    // not be zero, since a zero state stays zero.
    uint32_t x = 2463534242u;
    for (auto &c : noise) { x ^= x << 13; x ^= x >> 17; x ^= x << 5; c = uint8_t(x); }
    // Set after the loop, so the first byte does not depend on the seed.
    noise[0] = 0x07;
    WriteSample("noise.bin", noise);
    return 0;
}

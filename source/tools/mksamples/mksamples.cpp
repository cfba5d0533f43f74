// Writes the bundled sample files: small files of many formats, built byte by byte (and,
// for the OLE2 compound files, with libgsf's writer), so that no sample comes from elsewhere.
#include <gsf/gsf.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
std::string gDir;

Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes &b) { a.insert(a.end(), b.begin(), b.end()); return a; }
Bytes zeros(size_t n, unsigned char v = 0) { return Bytes(n, v); }
Bytes le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

uint32_t crc32(const Bytes &b, size_t from = 0, size_t to = SIZE_MAX)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = from; i < b.size() && i < to; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320 : c >> 1;
    }
    return ~c;
}

void write(const std::string &name, const Bytes &data)
{
    std::string path = gDir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) { std::perror(path.c_str()); std::exit(1); }
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

Bytes ole2(const unsigned char cls[16], const std::vector<std::pair<std::string, Bytes>> &streams)
{
    GsfOutput *mem = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(mem);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), cls);
    for (const auto &[name, data] : streams) {
        GsfOutput *c = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        gsf_output_write(c, data.size(), data.data());
        gsf_output_close(c);
        g_object_unref(c);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const guint8 *p = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    Bytes out(p, p + gsf_output_size(mem));
    g_object_unref(mem);
    return out;
}

Bytes pngChunk(const std::string &type, const Bytes &data)
{
    Bytes body = str(type) + data;
    return be32(uint32_t(data.size())) + body + be32(crc32(body));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) { std::fprintf(stderr, "usage: mksamples DIR\n"); return 2; }
    gDir = argv[1];
    gsf_init();

    // Images
    write("picture.gif", str("GIF89a") + le16(1) + le16(1) + Bytes{0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF} +
                             Bytes{0x2C} + le16(0) + le16(0) + le16(1) + le16(1) + Bytes{0, 2, 2, 0x44, 0x01, 0, 0x3B});
    // 1x1 grey PNG; the IDAT is a stored zlib block of the one filtered row.
    Bytes raw = {0x00, 0x80};
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) { a = (a + c) % 65521; b = (b + a) % 65521; }
    Bytes idat = Bytes{0x78, 0x01, 0x01} + le16(2) + le16(0xFFFD) + raw + be32(b << 16 | a);
    write("picture.png", Bytes{0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10} +
                             pngChunk("IHDR", be32(1) + be32(1) + Bytes{8, 0, 0, 0, 0}) + pngChunk("IDAT", idat) +
                             pngChunk("IEND", {}));
    write("photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10} + str("JFIF") + Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0, 0} +
                           Bytes{0xFF, 0xD9});
    write("image.bmp", str("BM") + le32(58) + le32(0) + le32(54) + le32(40) + le32(1) + le32(1) + le16(1) + le16(24) +
                           le32(0) + le32(4) + le32(2835) + le32(2835) + le32(0) + le32(0) + Bytes{0, 0, 0xFF, 0});
    write("os2.bmp", str("BM") + le32(30) + le32(0) + le32(26) + le32(12) + le16(1) + le16(1) + le16(1) + le16(24) +
                         Bytes{0xFF, 0, 0, 0});
    write("scan.tif", str("II") + le16(42) + le32(8) + le16(1) + le16(256) + le16(3) + le32(1) + le16(1) + le16(0) +
                          le32(0));
    write("big-endian.tif", str("MM") + Bytes{0, 42} + be32(8) + Bytes{0, 0} + be32(0));
    write("screen.pcx", Bytes{0x0A, 5, 1, 8} + zeros(61) + Bytes{3} + zeros(62));
    write("pages.dcx", Bytes{0xB1, 0x68, 0xDE, 0x3A} + le32(0));
    write("sun.ras", Bytes{0x59, 0xA6, 0x6A, 0x95} + be32(1) + be32(1) + be32(8) + be32(1) + be32(1) + be32(0) +
                         be32(0) + Bytes{0});
    write("clip.wmf", Bytes{0xD7, 0xCD, 0xC6, 0x9A} + zeros(18));
    write("plain.wmf", Bytes{0x01, 0x00, 0x09, 0x00, 0x00, 0x03} + zeros(12));
    write("drawing.emf", le32(1) + le32(108) + zeros(32) + str(" EMF") + zeros(64));
    write("mac.pict", zeros(512) + zeros(10) + Bytes{0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00});
    write("targa.tga", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0xFF});

    // Documents
    write("letter.rtf", str("{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Dear reader,\\par }\n"));
    write("manual.pdf", str("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"));
    write("wp51.wpd", Bytes{0xFF, 'W', 'P', 'C'} + le32(16) + Bytes{0x01, 0x0A, 0x00, 0x01} + zeros(4) + str("text"));
    write("wp60.wpd", Bytes{0xFF, 'W', 'P', 'C'} + le32(16) + Bytes{0x01, 0x0A, 0x02, 0x00} + zeros(4) + str("text"));
    write("book.mif", str("<MIFFile 5.00> # generated\n<Units Uin>\n"));
    write("notes.ws5", Bytes{0x1D, 0x7D, 0x00, 0x00, 'P'} + zeros(120) + Bytes{'}', 0x00, 0x1D} + zeros(8));

    // Spreadsheets
    write("budget.wk1", Bytes{0x00, 0x00, 0x02, 0x00, 0x06, 0x04} + Bytes{0x01, 0x00, 0x00, 0x00});
    write("budget.wk3", Bytes{0x00, 0x00, 0x1A, 0x00, 0x00, 0x10} + zeros(26));
    write("sheet2.xls", Bytes{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00} + Bytes{0x0A, 0x00, 0x00, 0x00});

    // OLE2 compound files
    const unsigned char word97[16] = {0x06, 0x09, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const unsigned char excel97[16] = {0x20, 0x08, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const unsigned char ppt97[16] = {0x10, 0x8D, 0x81, 0x64, 0x9B, 0x4F, 0xCF, 0x11,
                                     0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8};
    const unsigned char zero[16] = {};
    Bytes fib = Bytes{0xEC, 0xA5, 0xC1, 0x00} + zeros(508);
    write("letter.doc", ole2(word97, {{"WordDocument", fib}, {"1Table", zeros(64)}}));
    write("figures.xls", ole2(excel97, {{"Workbook", Bytes{0x09, 0x08, 0x10, 0x00} + zeros(60)}}));
    write("slides.ppt", ole2(ppt97, {{"PowerPoint Document", zeros(64)}}));
    write("no-class-id.doc", ole2(zero, {{"WordDocument", fib}}));
    write("no-class-id.xls", ole2(zero, {{"Book", Bytes{0x09, 0x08, 0x08, 0x00} + zeros(60)}}));

    // Multimedia
    write("tone.wav", str("RIFF") + le32(40) + str("WAVEfmt ") + le32(16) + le16(1) + le16(1) + le32(8000) +
                          le32(8000) + le16(1) + le16(8) + str("data") + le32(4) + Bytes{0x80, 0x90, 0x80, 0x70});
    write("clip.avi", str("RIFF") + le32(28) + str("AVI LIST") + le32(16) + str("hdrlavih") + le32(0) + zeros(4));
    write("tune.mid", str("MThd") + be32(6) + Bytes{0, 0, 0, 1, 0, 96} + str("MTrk") + be32(4) +
                          Bytes{0x00, 0xFF, 0x2F, 0x00});
    write("movie.swf", str("FWS") + Bytes{0x01} + le32(21) + zeros(13));

    // Archives and executables
    Bytes content = str("hello, archive\n");
    uint32_t crc = crc32(content);
    Bytes local = Bytes{'P', 'K', 3, 4} + le16(10) + le16(0) + le16(0) + le16(0) + le16(0) + le32(crc) +
                  le32(uint32_t(content.size())) + le32(uint32_t(content.size())) + le16(9) + le16(0) + str("hello.txt") +
                  content;
    Bytes central = Bytes{'P', 'K', 1, 2} + le16(20) + le16(10) + le16(0) + le16(0) + le16(0) + le16(0) + le32(crc) +
                    le32(uint32_t(content.size())) + le32(uint32_t(content.size())) + le16(9) + le16(0) + le16(0) +
                    le16(0) + le16(0) + le32(0) + le32(0) + str("hello.txt");
    Bytes end = Bytes{'P', 'K', 5, 6} + le16(0) + le16(0) + le16(1) + le16(1) + le32(uint32_t(central.size())) +
                le32(uint32_t(local.size())) + le16(0);
    write("bundle.zip", local + central + end);
    write("old.arc", Bytes{0x1A, 0x08} + str("HELLO.TXT") + zeros(4) + le32(4) + zeros(10) + str("hi!\n") +
                         Bytes{0x1A, 0x00});
    write("files.lzh", Bytes{0x20, 0x00} + str("-lh0-") + le32(0) + le32(0) + le32(0) + Bytes{0x20, 0x01} +
                           Bytes{0x00} + zeros(8));
    write("data.Z", Bytes{0x1F, 0x9D, 0x90, 0x68, 0x00});
    write("tool.exe", str("MZ") + le16(0x90) + le16(3) + zeros(58));
    write("tool.com", Bytes{0xB4, 0x4C, 0xCD, 0x21});


    // Formats settled by recognisers rather than fixed patterns
    write("page.ps", str("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n/Times-Roman findfont 12 scalefont setfont\n"
                         "72 720 moveto (Hello) show showpage\n%%EOF\n"));
    write("index.html", str("<!DOCTYPE html>\n<html><head><title>Samples</title></head>\n"
                            "<body><p>Small files of many formats.</p></body></html>\n"));
    write("message.eml", str("From: archivist@example.org\r\nTo: reader@example.org\r\nSubject: Samples\r\n"
                             "Date: Tue, 22 Dec 2026 10:00:00 +0000\r\n\r\nThe samples are attached.\r\n"));
    write("contact.vcf", str("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Example\r\nEMAIL:ada@example.org\r\nEND:VCARD\r\n"));
    write("cursor.xbm", str("#define cursor_width 8\n#define cursor_height 8\nstatic unsigned char cursor_bits[] = {\n"
                            "   0x00, 0x18, 0x3c, 0x7e, 0x7e, 0x3c, 0x18, 0x00};\n"));
    write("dot.xpm", str("/* XPM */\nstatic char *dot[] = {\n\"2 2 2 1\",\n\". c None\",\n\"# c #000000\",\n"
                         "\".#\",\n\"#.\"};\n"));
    {
        Bytes dib = le32(40) + le32(16) + le32(32) + le16(1) + le16(32) + le32(0) + le32(0) + le32(0) + le32(0) +
                    le32(0) + le32(0) + zeros(16 * 16 * 4 + 16 * 4);
        write("app.ico", le16(0) + le16(1) + le16(1) + Bytes{16, 16, 0, 0} + le16(1) + le16(32) +
                             le32(uint32_t(dib.size())) + le32(22) + dib);
    }
    write("clip.mov", be32(16) + str("mdat") + zeros(8) + be32(16) + str("moov") + be32(8) + str("free"));
    {
        // A ustar header: name, mode, uid, gid, size, mtime, checksum, type, ... magic.
        Bytes h(512, 0);
        auto put = [&](size_t at, const std::string &v) { for (size_t i = 0; i < v.size(); ++i) h[at + i] = uint8_t(v[i]); };
        Bytes body = str("hello, tar\n");
        put(0, "hello.txt");
        put(100, "0000644");
        put(108, "0001750");
        put(116, "0001750");
        char size[16];
        std::snprintf(size, sizeof size, "%011o", unsigned(body.size()));
        put(124, size);
        put(136, "14746011200");
        put(148, "        ");
        h[156] = '0';
        put(257, "ustar");
        put(263, "00");
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        char ck[8];
        std::snprintf(ck, sizeof ck, "%06o", sum);
        put(148, ck);
        h[154] = 0;
        h[155] = ' ';
        body.resize(512, 0);
        write("bundle.tar", h + body + zeros(1024));
    }
    write("drawing.dxf", str("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n  0\nEOF\n"));
    {
        // Metafile: BEGIN METAFILE "demo", METAFILE VERSION 1, ... BEGIN PICTURE.
        write("chart.cgm", Bytes{0x00, 0x25, 0x04, 'd', 'e', 'm', 'o', 0x00} + Bytes{0x10, 0x22, 0x00, 0x01} +
                               Bytes{0x00, 0x64, 0x03, 'p', '1', 0x00} + Bytes{0x00, 0x40});
    }

    {
        // dBASE III table: one character field NAME of 12 bytes, two records.
        Bytes field = str("NAME") + zeros(7) + str("C") + zeros(4) + Bytes{12, 0} + zeros(14);
        Bytes header = Bytes{0x03, 126, 12, 22} + le32(2) + le16(32 + 32 + 1) + le16(1 + 12) + zeros(20) + field +
                       Bytes{0x0D};
        write("people.dbf", header + str(" Ada Example") + str(" Ben Example") + Bytes{0x1A});
    }
    {
        // WordPerfect 4.2: text with its function codes (margins, tabs, spacing), each code
        // byte closing its group again.
        Bytes t = str("Dear reader,") + Bytes{0x0A};
        for (int i = 0; i < 6; ++i) t = t + Bytes{0xC7, 0x00, 0x0A, 0x00, 0x4B, 0xC7} + str("Line of text.") + Bytes{0x0A};
        write("letter42.doc", t);
    }

    // Nothing the table knows
    Bytes noise(256);
    uint32_t x = 2463534242u;
    for (auto &c : noise) { x ^= x << 13; x ^= x >> 17; x ^= x << 5; c = uint8_t(x); }
    noise[0] = 0x07;
    write("noise.bin", noise);
    return 0;
}

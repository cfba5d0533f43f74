// Readable names, MIME types and PRONOM identifiers of file IDs: string number = file ID +
// 0x10000.  The PRONOM identifiers (PUIDs) are those of The National Archives' registry
// whose format and version are the file ID's (see NOTICE); a name that says more than
// "a file with this header" says only what the bytes that the table tests prove.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>
#include <cstdio>
#include <iterator>

#include "vykut.h"

namespace {

// A format with no registered or customary MIME type.  Written out so that every row has
// decided: UTGetMimeType answers null for these, and a caller that must name a type says
// application/octet-stream, as for any data whose type is not known.
constexpr char kNoMime[] = "";

// Answers questions about a file format from one constant table, keyed by file ID. Find locates
// the row, then UTGetString copies its name, UTGetMimeType and UTGetPuid return its pointers, and
// UTGetVersion uses the row's position to index a list that VersionOf parsed from the names. Two
// checks at compile time guard the table: the search depends on the order of the IDs, and the MIME
// lookup on the field never being null. The table is never written to, and the MIME and PUID
// strings are static, so callers may keep those pointers and must not free them.
struct Name {
    // The sort key. It holds 16 bits while the lookups take 32, which is why Find turns larger
    // values away.
    uint16_t id;
    // Also the source of UTGetVersion's answer: VersionOf reads this text, so rewording a name can
    // change the version reported. A number that is not a version belongs inside parentheses,
    // where the parser does not look.
    const char *name;
    // Null is not a permitted value: EveryMimeDecided stops the build if a row leaves this out.
    const char *mime;            // registered or customary MIME type, or kNoMime
    // Last and defaulted to null, so a row without an identifier simply ends after its MIME type.
    // UTGetPuid passes that null on to the caller.
    const char *puid = nullptr;  // PRONOM identifier of the same format, or none
};

// Sorted by file ID.
constexpr Name kNames[] = {
    {1000, "Microsoft Word for DOS document", "application/msword"},
    {1001, "Microsoft Word for DOS 4/5 document", "application/msword"},
    {1002, "WordStar 5.x document", "application/x-wordstar"},
    {1003, "WordStar 4 document", "application/x-wordstar", "x-fmt/260"},
    {1004, "WordStar 2000 document", "application/x-wordstar", "fmt/882"},
    {1005, "WordPerfect 5.0 document", "application/vnd.wordperfect", "x-fmt/393"},
    {1006, "MultiMate document (early version)", kNoMime},
    {1007, "MultiMate document", kNoMime},
    {1008, "Word-processor document (DCA-style header 00 05 E1 03)", kNoMime},
    {1009, "Word-processor document (header 80 00 00 09, version 2)", kNoMime},
    {1010, "Smart word processor document", kNoMime},
    {1011, "Word-processor document (header 1A 53)", kNoMime},
    {1012, "Word-processor document (WRD PC marker at offset 640)", kNoMime},
    {1013, "Word-processor document (format 2.00 marker at offset 640)", kNoMime},
    {1014, "Word-processor document (TYPE 3 marker at offset 640)", kNoMime},
    {1015, "Word-processor document (TYPE 4 marker at offset 640)", kNoMime},
    {1016, "Word-processor document (IBM marker at offset 640)", kNoMime},
    {1017, "PFS:First Choice document", kNoMime},
    {1018, "WordMARC document", kNoMime},
    {1019, "Dif document (escape-coded text)", kNoMime},
    {1020, "Volkswriter document", kNoMime},
    {1021, "Dx document", kNoMime},
    {1022, "Sprint document", kNoMime},
    {1023, "WordPerfect 4.2 document", "application/vnd.wordperfect", "fmt/949"},
    {1024, "Volkswriter document (later layout)", kNoMime},
    {1025, "IWP document", kNoMime},
    {1028, "Rich Text Format (RTF)", "application/rtf"},
    {1029, "Microsoft Word for Macintosh 3.0 document", "application/msword", "x-fmt/1"},
    {1030, "Microsoft Word for Macintosh 4.0 document", "application/msword", "x-fmt/64"},
    {1031, "Macintosh word-processor document (header 5A 00)", kNoMime},
    {1032, "MacWrite II document", "application/macwriteii"},
    {1033, "XyWrite document", kNoMime, "x-fmt/210"},
    {1034, "FFT document (final-form text)", kNoMime, "x-fmt/284"},
    {1035, "WordPerfect for Macintosh 1.x document", "application/vnd.wordperfect"},
    {1036, "Word-processor document (header 80 00 00 09, version 18)", kNoMime},
    {1037, "Word-processor document (marks at offsets 92, 295, 498)", kNoMime},
    {1038, "WordPerfect 5.1 document", "application/vnd.wordperfect", "x-fmt/394"},
    {1039, "MultiMate Advantage document", kNoMime},
    {1040, "Q&A word processor document", kNoMime},
    {1041, "MultiMate note file", kNoMime},
    {1043, "Word-processor document (PCF header)", kNoMime},
    {1044, "Word-processor document (*R1 header)", kNoMime},
    {1045, "Word-processor document (*R2 header)", kNoMime},
    {1046, "Word-processor document (header 81 CD AB)", kNoMime},
    {1047, "Microsoft Write document", "application/x-mswrite"},
    {1048, "Microsoft Works word processor document (type 0)", "application/vnd.ms-works", "fmt/163"},
    {1049, "Microsoft Works word processor document (type 1)", "application/vnd.ms-works", "fmt/163"},
    {1050, "WordStar 6.0 document", "application/x-wordstar", "x-fmt/237"},
    {1051, "Word-processor document (version text 4.0 to 6.0, 512-byte blocks)", kNoMime},
    {1053, "Word-processor document (header 80 00 00 09, version 18, extended)", kNoMime},
    {1054, "Microsoft Word for Windows 1.x document", "application/msword", "fmt/37"},
    {1056, "Ami Pro document (earlier version)", "application/vnd.lotus-wordpro", "x-fmt/191"},
    {1057, "Ami Pro document", "application/vnd.lotus-wordpro", "x-fmt/191"},
    {1058, "PFS:First Choice 3 document", kNoMime},
    {1059, "WordPerfect for Macintosh 2.x document", "application/vnd.wordperfect", "fmt/1220"},
    {1060, "Microsoft Works for Macintosh word processor document", "application/vnd.ms-works"},
    {1061, "Professional Write Plus document", kNoMime},
    {1062, "Word-processor document (# VE # 4.00 header)", kNoMime},
    {1063, "Word-processor document (trailer 30 02 FE FC FE 01 00)", kNoMime},
    {1064, "Word-processor document (# VV # 5.00 header)", kNoMime},
    {1065, "Microsoft Word for Windows 2.0 document", "application/msword", "fmt/38"},
    {1066, "JustWrite document (types 0 to 2)", kNoMime},
    {1067, "WordStar 7.0 document", "application/x-wordstar", "x-fmt/261"},
    {1068, "Microsoft Works word processor document (types 40 to 5F)", "application/vnd.ms-works", "fmt/163"},
    {1069, "JustWrite document (other types)", kNoMime},
    {1073, "Microsoft Word for Macintosh 5.x document", "application/msword", "x-fmt/65"},
    {1074, "Word-processor document (header 81 CD AB, versions 40 to 46)", kNoMime},
    {1075, "WordPerfect 6.0 document", "application/vnd.wordperfect", "x-fmt/44"},
    {1076, "Microsoft Word for DOS 5.5/6 document", "application/msword"},
    {1077, "Dx 3.1 document", kNoMime},
    {1078, "WordPerfect encrypted document", "application/vnd.wordperfect"},
    {1079, "JustWrite document (type 8)", kNoMime},
    {1080, "WordPerfect for Macintosh 3.x document", "application/vnd.wordperfect", "fmt/1221"},
    {1081, "Word-processor document (header 00 00 00 00 .. 02 0A)", kNoMime},
    {1082, "Microsoft Word 6.0/95 document", "application/msword", "fmt/39"},
    {1083, "WordPerfect-family document (file type 3A)", "application/vnd.wordperfect"},
    {1085, "JSW document", kNoMime},
    {1086, "Word-processor document (header 91 A6)", kNoMime},
    {1087, "Word-processor document (header 94 A6)", kNoMime},
    {1088, "Word-processor document (header 1A 4D)", kNoMime},
    {1089, "Word-processor document (header 00 4D)", kNoMime},
    {1091, "Rich Text Format, Japanese (RTF with JIS)", "application/rtf"},
    {1092, "Word-processor document (header .** )", kNoMime},
    {1093, "Microsoft Works word processor document (OLE2)", "application/vnd.ms-works"},
    {1094, "WordPad document (OLE2)", "application/x-ole-storage"},
    {1095, "WordPerfect-family file (other product or version)", "application/vnd.wordperfect"},
    {1097, "WordPerfect 6.1 document", "application/vnd.wordperfect", "x-fmt/44"},
    {1098, "Word-processor document (ANSI escape mode header)", kNoMime},
    {1101, "HTML document", "text/html", "fmt/96"},
    {1102, "Microsoft Word 95 document (without OLE2 storage)", "application/msword"},
    {1105, "Word-processor document in an OLE2 storage (class 28CDDBC2)", "application/x-ole-storage"},
    {1106, "WordPerfect-family document (product 25)", "application/vnd.wordperfect"},
    {1107, "WordPerfect 7/8 document", "application/vnd.wordperfect"},
    {1108, "Lotus Word Pro document", "application/vnd.lotus-wordpro"},
    {1124, "Word-processor document (header HB D1 07)", kNoMime},
    {1125, "Microsoft Word 6 for Macintosh document (MacBinary)", "application/msword"},
    {1126, "Microsoft Word 97-2003 document", "application/msword", "fmt/40"},
    {1128, "Interleaf ASCII document", kNoMime, "x-fmt/329"},
    {1129, "FrameMaker MIF 3.0", "application/vnd.mif", "x-fmt/162"},
    {1130, "FrameMaker MIF 4.0", "application/vnd.mif", "x-fmt/162"},
    {1131, "FrameMaker MIF 5.0", "application/vnd.mif", "x-fmt/162"},
    {1132, "E-mail message (text)", "message/rfc822", "fmt/278"},
    {1134, "Interleaf ASCII document (with options)", kNoMime, "x-fmt/329"},
    {1135, "FrameMaker MIF 3.0 (Japanese)", "application/vnd.mif", "x-fmt/162"},
    {1136, "FrameMaker MIF 4.0 (Japanese)", "application/vnd.mif", "x-fmt/162"},
    {1137, "FrameMaker MIF 5.0 (Japanese)", "application/vnd.mif", "x-fmt/162"},
    {1138, "FrameMaker MIF 5.5", "application/vnd.mif", "x-fmt/162"},
    {1139, "Word-processor document in an OLE2 storage (class 519873FF)", "application/x-ole-storage"},
    {1140, "Word-processor document in an OLE2 storage (class 78597001)", "application/x-ole-storage"},
    {1141, "vCard electronic business card", "text/vcard", "fmt/395"},
    {1200, "Smart database", kNoMime},
    {1201, "dBASE III/IV table", "application/x-dbf"},
    {1202, "dBASE-compatible table (other version)", "application/x-dbf"},
    {1203, "Database file (header ED FB at offset 6)", kNoMime},
    {1204, "Database file (header 20 54 02 00, plain)", kNoMime},
    {1205, "Database file (header 17 00)", kNoMime},
    {1206, "Paradox 3 table", "application/x-paradox", "fmt/350"},
    {1207, "Paradox table (2048-byte header)", "application/x-paradox"},
    {1208, "SYMANTEC TOUCHBA database", kNoMime},
    {1209, "Reflex 2 database", kNoMime},
    {1210, "R:BASE database file", kNoMime},
    {1212, "R:BASE database file 1 (structure)", kNoMime},
    {1213, "R:BASE database file 3 (index)", kNoMime},
    {1214, "PFS:First Choice database", kNoMime},
    {1215, "Microsoft Works for Macintosh database", "application/vnd.ms-works"},
    {1216, "Database file (header 20 54 02 00, typed)", kNoMime},
    {1217, "Paradox 4 and later table", "application/x-paradox"},
    {1218, "Database file (Rich marker at offset 1029)", kNoMime},
    {1219, "Database file (header at offset 8: 00 00 02 00 00 80)", kNoMime},
    {1220, "Microsoft Works database (OLE2)", "application/vnd.ms-works"},
    {1221, "Database in an OLE2 storage (class 28CDDBC3)", "application/x-ole-storage"},
    {1400, "Lotus Symphony worksheet", "application/vnd.lotus-1-2-3"},
    {1401, "Lotus 1-2-3 1A worksheet (WKS)", "application/vnd.lotus-1-2-3", "x-fmt/117"},
    {1402, "Lotus 1-2-3 2.x worksheet (WK1)", "application/vnd.lotus-1-2-3", "x-fmt/114"},
    {1403, "Lotus 1-2-3 3.x worksheet (WK3)", "application/vnd.lotus-1-2-3", "x-fmt/115"},
    {1404, "Smart spreadsheet", kNoMime},
    {1405, "Microsoft Excel 2.x worksheet", "application/vnd.ms-excel", "fmt/55"},
    {1406, "Spreadsheet (header 02 CD AB)", kNoMime},
    {1407, "Microsoft Works spreadsheet (Symphony-style record 5405, type 0)", "application/vnd.ms-works"},
    {1408, "WKS-family worksheet (record F3)", kNoMime},
    {1409, "WKS-family worksheet (BOF version 07 to 09, 22)", kNoMime},
    {1410, "SuperCalc worksheet", kNoMime},
    {1411, "Quattro Pro for DOS worksheet (WQ1)", "application/x-quattropro", "x-fmt/121"},
    {1412, "WKS-family worksheet (BOF version 0B 0A)", kNoMime},
    {1413, "Dolph 1.0 worksheet", kNoMime},
    {1414, "JED worksheet", kNoMime},
    {1415, "Microsoft Excel 3.0 worksheet", "application/vnd.ms-excel", "fmt/56"},
    {1416, "WKS worksheet (record-structured)", "application/vnd.lotus-1-2-3"},
    {1417, "Microsoft Works for Macintosh spreadsheet", "application/vnd.ms-works"},
    {1418, "Microsoft Works spreadsheet (Symphony-style record 5405, types 44 to 47)", "application/vnd.ms-works"},
    {1419, "Microsoft Excel 4.0 worksheet", "application/vnd.ms-excel", "fmt/57"},
    {1420, "Quattro Pro for Windows 1/5 notebook (WB1)", "application/x-quattropro"},
    {1421, "Lotus 1-2-3 4.x worksheet (WK4)", "application/vnd.lotus-1-2-3", "x-fmt/116"},
    {1422, "WKS-family worksheet (BOF version 01 11)", kNoMime},
    {1423, "Spreadsheet (header 01 C2)", kNoMime},
    {1424, "Microsoft Excel 5.0/95 workbook", "application/vnd.ms-excel", "fmt/59"},
    {1425, "Spreadsheet (header 0C EF MP)", kNoMime},
    {1426, "Microsoft Works spreadsheet (header FF 00, types 4D/4E)", "application/vnd.ms-works"},
    {1428, "Quattro Pro for DOS worksheet (WQ2)", "application/x-quattropro", "x-fmt/122"},
    {1429, "Quattro Pro for Windows 6 notebook (WB2)", "application/x-quattropro"},
    {1430, "Lotus 1-2-3 graph (DEBR 123G)", kNoMime},
    {1431, "Lotus graphics file (DEBR GRPH)", kNoMime},
    {1432, "Microsoft Works spreadsheet (header FF 00, type S)", "application/vnd.ms-works"},
    {1433, "Quattro Pro 7 spreadsheet (OLE2)", "application/x-quattropro", "fmt/836"},
    {1434, "Quattro Pro 8 spreadsheet (OLE2)", "application/x-quattropro", "fmt/836"},
    {1435, "Lotus 1-2-3 97 worksheet", "application/vnd.lotus-1-2-3", "fmt/1452"},
    {1436, "Microsoft Excel 4.0 for Macintosh worksheet (MacBinary)", "application/vnd.ms-excel"},
    {1437, "Microsoft Excel 5.0 for Macintosh workbook (MacBinary)", "application/vnd.ms-excel"},
    {1438, "Microsoft Excel 97-2003 workbook", "application/vnd.ms-excel", "fmt/61"},
    {1439, "Microsoft Excel 3.0 workspace", "application/vnd.ms-excel", "x-fmt/128"},
    {1440, "Microsoft Excel 4.0 workbook", "application/vnd.ms-excel", "fmt/58"},
    {1441, "Microsoft Excel 4.0 for Macintosh workbook (MacBinary)", "application/vnd.ms-excel"},
    {1442, "Microsoft Excel 4.0 workbook (bound sheets)", "application/vnd.ms-excel", "fmt/58"},
    {1500, "Windows bitmap (BMP)", "image/bmp"},
    {1501, "TIFF image", "image/tiff", "fmt/353"},
    {1502, "PCX image", "image/vnd.zbrush.pcx"},
    {1503, "GIF image", "image/gif"},
    {1504, "Encapsulated PostScript with TIFF preview", "application/postscript"},
    {1505, "CCITT Group 3 fax image (raw)", "image/g3fax"},
    {1506, "Macintosh PICT 2 image (with 512-byte header)", "image/x-pict", "fmt/341"},
    {1507, "WordPerfect graphic (WPG 1)", "image/x-wpg", "x-fmt/395"},
    {1508, "Windows metafile, placeable (WMF)", "image/wmf", "x-fmt/119"},
    {1509, "Lotus 1-2-3 chart (PIC)", kNoMime},
    {1510, "Macintosh PICT 1 image (with 512-byte header)", "image/x-pict", "x-fmt/80"},
    {1511, "Graphics file (header SM)", kNoMime},
    {1512, "Truevision TGA image", "image/x-tga"},
    {1513, "GEM paint image (IMG)", kNoMime, "x-fmt/159"},
    {1514, "OS/2 bitmap (BMP)", "image/bmp"},
    {1515, "Windows icon", "image/vnd.microsoft.icon", "x-fmt/418"},
    {1516, "Windows cursor", "image/vnd.microsoft.icon", "fmt/385"},
    {1517, "Graphics file (header 01 FF)", kNoMime},
    {1518, "MacPaint image", "image/x-macpaint"},
    {1520, "Graphics file (header WL)", kNoMime},
    {1521, "CorelDRAW 3 drawing", "application/vnd.corel-draw", "x-fmt/379"},
    {1522, "HP-GL plot file", "application/vnd.hp-hpgl", "x-fmt/293"},
    {1523, "Harvard Graphics 3.0 chart", kNoMime},
    {1524, "Harvard Graphics 2.0 vector graphics", kNoMime},
    {1525, "Harvard Graphics 3.0 show", kNoMime},
    {1526, "Lotus graphics file (DEBR)", kNoMime},
    {1527, "WordPerfect graphic (WPG 2)", "image/x-wpg", "fmt/1042"},
    {1528, "Computer Graphics Metafile (CGM, binary)", "image/cgm"},
    {1529, "Microsoft Excel 2.x chart", "application/vnd.ms-excel", "fmt/553"},
    {1530, "Microsoft Excel 3.0 chart", "application/vnd.ms-excel", "fmt/554"},
    {1531, "Microsoft Excel 4.0 chart", "application/vnd.ms-excel", "x-fmt/126"},
    {1532, "C4CAD drawing", kNoMime},
    {1533, "Graphics file (header 09 06 00 44)", kNoMime},
    {1534, "JSH drawing", kNoMime},
    {1535, "JPEG image (JFIF)", "image/jpeg"},
    {1536, "Microsoft Excel 5.0/95 chart", "application/vnd.ms-excel"},
    {1537, "CorelDRAW 4 drawing", "application/vnd.corel-draw", "fmt/465"},
    {1538, "Microsoft PowerPoint 4.0 presentation", "application/vnd.ms-powerpoint", "x-fmt/88"},
    {1539, "DCX multi-page PCX image", "image/x-dcx", "x-fmt/348"},
    {1540, "Microsoft PowerPoint 3.0 presentation (Windows)", "application/vnd.ms-powerpoint", "fmt/1748"},
    {1541, "CorelDRAW 5 drawing", "application/vnd.corel-draw", "fmt/464"},
    {1542, "Graphics file (header D3 A8 A8)", kNoMime},
    {1543, "Microsoft PowerPoint 95 presentation", "application/vnd.ms-powerpoint", "fmt/125"},
    {1544, "AutoCAD DXF drawing (ASCII)", "image/vnd.dxf", "fmt/63"},
    {1545, "AutoCAD DXF drawing (binary)", "image/vnd.dxf", "fmt/1394"},
    {1546, "AutoCAD DXB drawing", kNoMime, "fmt/54"},
    {1547, "Freelance graphics file", "application/vnd.lotus-freelance"},
    {1548, "Microsoft PowerPoint 3.0 presentation (Macintosh)", "application/vnd.ms-powerpoint", "fmt/1867"},
    {1549, "Graphics or presentation file in an OLE2 storage (class 00044851)", "application/x-ole-storage"},
    {1550, "WordPerfect-family graphics file (product 0F)", kNoMime},
    {1551, "Bitmap image after a 102-byte header", kNoMime},
    {1552, "AutoCAD R11/R12 drawing (DWG)", "image/vnd.dwg", "fmt/32"},
    {1553, "AutoCAD R13 drawing (DWG)", "image/vnd.dwg", "fmt/33"},
    {1554, "PostScript document (%!PS-Adobe)", "application/postscript"},
    {1555, "WordPerfect Presentations drawing (OLE2)", "application/x-ole-storage"},
    {1556, "WordPerfect Presentations drawing, later version (OLE2)", "application/x-ole-storage"},
    {1557, "PDF document", "application/pdf"},
    {1558, "MakerVector graphic", kNoMime},
    {1559, "Sun raster image", "image/x-sun-raster", "x-fmt/184"},
    {1560, "AutoShade rendering slide", kNoMime, "fmt/1044"},
    {1561, "Graphics file (32 bytes of FF)", kNoMime},
    {1562, "Microsoft PowerPoint 4.0 presentation (Windows)", "application/vnd.ms-powerpoint"},
    {1563, "Microsoft PowerPoint 4.0 presentation (Macintosh)", "application/vnd.ms-powerpoint"},
    {1564, "Enhanced metafile (EMF)", "image/emf"},
    {1565, "Graphics file (header FF FF)", kNoMime},
    {1566, "Microsoft PowerPoint 3.0 presentation (MacBinary)", "application/vnd.ms-powerpoint"},
    {1567, "Microsoft PowerPoint presentation (MacBinary)", "application/vnd.ms-powerpoint"},
    {1568, "Graphics file (header DC FE)", kNoMime},
    {1569, "IGES drawing", "model/iges"},
    {1570, "IBM PIF image", kNoMime},
    {1571, "X bitmap (XBM)", "image/x-xbitmap"},
    {1572, "X pixmap (XPM)", "image/x-xpixmap"},
    {1573, "CALS compressed bitmap", kNoMime},
    {1574, "PNG image", "image/png"},
    {1575, "X window dump (XWD)", "image/x-xwindowdump"},
    {1576, "Corel binary metafile", kNoMime},
    {1577, "Graphics file (escape-coded header 1B 2A t1gW)", kNoMime},
    {1578, "Graphics file (header 01 12 or 01 0A)", kNoMime},
    {1579, "Graphics file in an OLE2 storage (class 07343180)", "application/x-ole-storage"},
    {1580, "PostScript document", "application/postscript"},
    {1581, "Microsoft PowerPoint 97-2003 presentation", "application/vnd.ms-powerpoint", "fmt/126"},
    {1582, "CorelDRAW 6 drawing", "application/vnd.corel-draw", "x-fmt/29"},
    {1583, "CorelDRAW 7 drawing", "application/vnd.corel-draw", "x-fmt/291"},
    {1585, "AutoCAD drawing (DWG, other release)", "image/vnd.dwg"},
    {1586, "Drawing in an OLE2 storage (class 00021A11)", "application/x-ole-storage"},
    {1587, "AutoCAD R14 drawing (DWG)", "image/vnd.dwg", "fmt/34"},
    {1650, "WordPerfect-family file (product 15)", kNoMime},
    {1651, "Multimedia or presentation file (header 00 01 90 81 8E 93, type 1 or 3)", kNoMime},
    {1652, "Multimedia or presentation file (header 00 01 90 81 8E 93, type 0)", kNoMime},
    {1700, "WAVE audio", "audio/wav", "fmt/6"},
    {1701, "AVI video", "video/x-msvideo", "fmt/5"},
    {1702, "Standard MIDI file", "audio/midi", "x-fmt/230"},
    {1703, "Macromedia Director compressed resource file", "application/x-director"},
    {1704, "Shockwave Flash movie (SWF)", "application/x-shockwave-flash"},
    {1705, "QuickTime movie", "video/quicktime", "x-fmt/384"},
    {1800, "DOS/Windows executable", "application/x-msdownload"},
    {1801, "DOS command file (COM)", "application/x-msdownload"},
    {1802, "ZIP archive", "application/zip", "x-fmt/263"},
    {1803, "Self-extracting ZIP archive", "application/x-msdownload"},
    {1804, "ARC archive", "application/x-arc"},
    {1805, "Microsoft Office Binder file (OLE2)", "application/x-ole-storage"},
    {1806, "Unix compressed file (.Z)", "application/x-compress", "fmt/1671"},
    {1807, "TAR archive", "application/x-tar", "x-fmt/265"},
    {1808, "Envoy 1 document", kNoMime},
    {1809, "WordPerfect-family file (type 1D 0B)", kNoMime},
    {1810, "Archive or executable file (header 50 C3)", kNoMime},
    {1811, "Envoy 7 document", kNoMime},
    {1812, "StuffIt archive", "application/x-stuffit"},
    {1813, "LZH archive", "application/x-lzh-compressed", "fmt/626"},
    {1814, "Self-extracting LZH archive", "application/x-msdownload"},
    {1999, "Unknown format", "application/octet-stream"},
    {5000, "Windows metafile (WMF)", "image/wmf", "x-fmt/119"},
    {5004, "Macintosh PICT 2 image", "image/x-pict", "fmt/341"},
};

// Compares neighbours only, which is enough: if each ID is greater than the one before it, the
// whole table ascends. It is constexpr so that the static_assert below can run it during
// compilation, at no cost to the running program.
constexpr bool NamesAreSorted()
{
    // Starts at 1 because the body looks back at row i - 1. The test uses >= rather than >, so two
    // rows with the same ID fail just as a misplaced row does.
    for (size_t i = 1; i < std::size(kNames); ++i)
        if (kNames[i - 1].id >= kNames[i].id) return false;
    return true;
}
// Find's binary search gives right answers only on ascending IDs. A row put in the wrong place,
// say 1026 after 1028, could otherwise make existing IDs impossible to find, with no error at run
// time. A new row therefore has to go at its numeric place.
static_assert(NamesAreSorted(), "kNames must be sorted by file ID, without duplicates");

// Looks for null pointers, not for missing types: kNoMime is the address of an array and so
// passes. Null arises when a row stops after the name, as in {1006, "text"}, because aggregate
// initialisation zeroes the pointers that are left out.
constexpr bool EveryMimeDecided()
{
    for (const Name &n : kNames)
        if (!n.mime) return false;
    return true;
}
// UTGetMimeType tells "no type" only by comparing with kNoMime, so this keeps the table to one way
// of saying it and makes the author of a new row choose.
static_assert(EveryMimeDecided(), "every file ID has a MIME type or kNoMime");

// Binary search for the row of a file ID; null if the table has none. The result points into
// kNames itself, which UTGetVersion relies on when it turns the pointer into a row number. The IDs
// have gaps, so a value between two listed ones is an ordinary miss and callers have to test for
// null.
const Name *Find(uint32_t fileId)
{
    // A row's ID has 16 bits, so nothing larger can match and the search is skipped. This also
    // disposes of values such as a string number passed by mistake in place of a file ID.
    if (fileId > 0xFFFF) return nullptr;
    // Finds the first row whose ID is not less than fileId. The comparison takes the sought value
    // as uint32_t, so it is made at full width and nothing is cut down to 16 bits.
    auto it = std::lower_bound(std::begin(kNames), std::end(kNames), fileId,
                               [](const Name &n, uint32_t id) { return n.id < id; });
    // The search gives a position, not a match. For 1026 it stops at the row for 1028, the IDs
    // differ and the answer is null. For 6000 it runs past the last row, 5004, so the end has to
    // be tested before the row is read.
    return it != std::end(kNames) && it->id == fileId ? it : nullptr;
}

// The version a name states: the first word after the product's that is a version number
// (digits, dots, "x", a range or a pair such as 97-2003 or 5.0/95, perhaps one capital
// letter: 1A), outside parentheses, which describe headers.  "1-2-3" is part of a product's
// name, and a number after "file" or "Group" numbers a part or a standard, not a version.
std::string VersionOf(const char *name)
{
    // First pass: copy the name without its parenthesised parts. "Macintosh PICT 2 image (with
    // 512-byte header)" becomes "Macintosh PICT 2 image ", so 512 never reaches the word loop. The
    // spaces around a removed part stay, which the loop below has to allow for.
    std::string words;
    // Counts open parentheses instead of using a flag, so text after an inner closing one is still
    // left out until the outer one closes.
    int depth = 0;
    for (const char *p = name; *p; ++p) {
        if (*p == '(') ++depth;
        else if (*p == ')') depth -= depth > 0;
        else if (!depth) words += *p;
    }
    // The word just before the current one, needed to recognise numbers that "file" or "Group"
    // introduces.
    std::string prev;
    size_t i = 0;
    // True until a nonempty word has been seen. That word belongs to the product's name and is
    // never taken as a version, even if it starts with a digit.
    bool first = true;
    // Second pass: take the words from left to right and return the first that qualifies. For
    // "Lotus 1-2-3 1A worksheet (WKS)", "Lotus" is the first word, "1-2-3" is excluded by name,
    // and "1A" is returned before "worksheet" is looked at.
    while (i < words.size()) {
        size_t j = words.find(' ', i);
        // The last word has no space after it, so it ends where the text ends.
        if (j == std::string::npos) j = words.size();
        std::string w = words.substr(i, j - i);
        // Steps over the space. After a last word this is one more than the size, which the loop
        // condition catches before i is used again.
        i = j + 1;
        // Two spaces in a row, as a part removed from the middle of a name would leave, yield an
        // empty word. It must be skipped before w[0] is examined, and without touching first or
        // prev, so that prev remains the last real word.
        if (w.empty()) continue;
        // A candidate has to begin with a digit, so "R14" is passed over. In "CCITT Group 3 fax
        // image (raw)" the 3 follows "Group" and in "R:BASE database file 1 (structure)" the 1
        // follows "file", so neither name yields a version. The cast is needed because isdigit is
        // undefined for negative char values.
        bool candidate = !first && w != "1-2-3" && prev != "file" && prev != "Group" &&
                         std::isdigit(static_cast<unsigned char>(w[0]));
        // Both are updated after the test that reads them and before the continue, so that words
        // which are no candidates still count as the predecessor of the next one.
        first = false;
        prev = w;
        if (!candidate) continue;
        bool ok = true;
        // Checks the whole word, since a leading digit proves little: "102-byte" in "Bitmap image
        // after a 102-byte header" fails at the b. Digits, dots, slashes, hyphens and x may stand
        // at any place, which lets "2.x", "4/5" and "97-2003" through.
        for (size_t k = 0; k < w.size() && ok; ++k) {
            const char c = w[k];
            // The capital letter is accepted only at the last index: in "1A" the A is at k = 1 and
            // the size is 2, so it passes, while "1AB" would fail at the A.
            ok = std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '/' || c == '-' || c == 'x' ||
                 (k + 1 == w.size() && c >= 'A' && c <= 'Z');
        }
        // The first match wins. A word that fails does not end the search; the loop goes on to the
        // next one.
        if (ok) return w;
    }
    // No word qualified. UTGetVersion turns the empty string into null.
    return "";
}

}  // namespace

extern "C" {

// The version in a format's name, such as "97-2003" for 1438 or "1A" for 1401. Null has two
// meanings that the caller cannot tell apart here: the ID is not in the table, or its name states
// no version, as for 1574, "PNG image". The text belongs to the static list below and is not to be
// freed.
const char *UTGetVersion(uint32_t fileId)
{
    // Worked out once for the whole table: the names are constant.
    static const std::vector<std::string> versions = [] {
        // Filled on the first call; the language guarantees that a local static is initialised
        // once even if several threads arrive together. It is const afterwards, so the strings
        // never move and pointers handed out earlier remain good.
        std::vector<std::string> v;
        // One entry for each row, in table order, with an empty string where there is no version.
        // Leaving those out would shift the later entries and break the indexing by row below.
        for (const Name &n : kNames) v.push_back(VersionOf(n.name));
        return v;
    }();
    const Name *n = Find(fileId);
    if (!n) return nullptr;
    // The distance from the start of kNames is the row number, and the list has the same order and
    // length, so the index is in range. Taking a reference matters: c_str() of a local copy would
    // dangle after the return.
    const std::string &v = versions[size_t(n - std::begin(kNames))];
    return v.empty() ? nullptr : v.c_str();
}

// Copies a format's name into the caller's buffer and returns 0 if the ID is known, 1 if not.
// Unlike the other lookups it takes a string number. With the base of 0x10000, PNG (1574) is 65536
// + 1574 = 67110; passing 1574 itself finds nothing.
int32_t UTGetString(uint32_t id, char *buf, uint16_t size, uint32_t /*flags*/)
{
    // The comparison comes before the subtraction because the numbers are unsigned: an id below
    // the base would wrap round to a huge value instead of going negative.
    const Name *n = id >= UT_FILEID_STRING_BASE ? Find(id - UT_FILEID_STRING_BASE) : nullptr;
    // With a null buffer or size 0 nothing is written, yet the return value still says whether the
    // name exists. Otherwise the buffer always ends up terminated: empty for an unknown id, cut
    // short if too small, so size 4 gives "PNG". The cut is not reported. The name goes through
    // "%s" because a name may contain a percent sign, as "PostScript document (%!PS-Adobe)" does.
    if (buf && size > 0) std::snprintf(buf, size, "%s", n ? n->name : "");
    return n ? 0 : 1;
}

// Null if the ID is not in the table or its row carries kNoMime. ID 1999, "Unknown format", is a
// row of its own and does give application/octet-stream.
const char *UTGetMimeType(uint32_t fileId)
{
    const Name *n = Find(fileId);
    // Compares addresses, not text. This works because the rows without a type name the one
    // kNoMime array; a row with a separate literal in its place would not be recognised and would
    // have its text returned.
    return n && n->mime != kNoMime ? n->mime : nullptr;
}

// Null both for an unknown ID and for a row without an identifier. The mapping cannot be reversed,
// since several IDs may share one: 1048, 1049 and 1068 all give fmt/163.
const char *UTGetPuid(uint32_t fileId)
{
    const Name *n = Find(fileId);
    return n ? n->puid : nullptr;
}

// Takes no file ID and does not consult the table: it returns the VYFI_VERSION constant, where
// UTGetVersion reports the version of a file format.
const char *UTVersion(void) { return VYFI_VERSION; }

}  // extern "C"

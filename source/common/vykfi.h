/* vykfi.h - file-format identification: the interface of libvy_fi.
 *
 * Given a file specification or an open IOHandle, the library walks its table of test
 * programs and returns the file ID (FileId) of the first one that matches, or FI_UNKNOWN.
 * Readable names of file IDs come from the host layer (vykut.h).
 *
 * Thread safety: identification may run on any number of threads at once.  The scratch
 * buffer gFaxBuf is thread-local: every thread has its own, and after a recogniser that
 * uses it returns, the calling thread's gFaxBuf holds what that recogniser read.
 */
#ifndef VYKFI_H
#define VYKFI_H

#include <stdint.h>
#include "vykio.h"

#if defined(_WIN32)
#define VY_FI_API __declspec(dllexport)
#else
#define VY_FI_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define VY_THREAD_LOCAL thread_local
extern "C" {
#else
#define VY_THREAD_LOCAL _Thread_local
#endif

#define VYFI_VERSION_MAJOR 1
#define VYFI_VERSION_MINOR 1
#define VYFI_VERSION_PATCH 0

typedef uint16_t FileId;

#define FI_UNKNOWN 1999u       /* no test program matched */
#define FI_OPENFAILED 0xFFFFu  /* result of FIIdFile when the specification could not be opened */
#define FI_FIRSTID 1000u
#define FI_LASTID 9999u        /* end mark of enumeration; never a known file ID */
#define FI_NAME_BASE 0x10000u  /* string number of a file ID's name = id + FI_NAME_BASE */

typedef struct VwCharStream VwCharStream;

/* ---- identification ---------------------------------------------------------------- */

/* Identifies an open handle; always returns 0.  *id receives the file ID or FI_UNKNOWN.
 * The handle stays open and is left at offset 0. */
VY_FI_API uint16_t FIIdHandle(IOHandle handle, FileId *id);

/* Opens the specification with IOOpen and identifies it.  Returns 0, or FI_OPENFAILED
 * (and *id = 0) when the open failed.  reserved is ignored. */
VY_FI_API uint16_t FIIdFile(uint32_t specType, const void *spec, uint32_t reserved, FileId *id);

/* As FIIdFile; on success, and when name is not null, also fetches the readable name. */
VY_FI_API uint16_t FIIdFileEx(uint32_t specType, const void *spec, uint32_t reserved, FileId *id,
                              char *name, uint16_t nameSize);

/* ---- the identification record ----------------------------------------------------- */

/* How the answer was reached (FIResult.basis). */
enum {
    FI_BASIS_NONE = 0,        /* no row claimed the file, or it could not be opened */
    FI_BASIS_PATTERN = 1,     /* a row of byte comparisons ending in a fixed file ID */
    FI_BASIS_CLASSID = 2,     /* a row that compares the OLE2 class identifier */
    FI_BASIS_EXTENSION = 3,   /* a row that compares the name's extension */
    FI_BASIS_RECOGNISER = 4   /* a row whose recogniser (FITEST_CALL) settled it */
};

/* Coarse content of a file that no row claims (FIResult.contentClass); NONE otherwise.
 * Decided from at most the first 64 KiB.  Text bytes are those file(1) counts as text:
 * 20-7E and BEL, BS, TAB, LF, VT, FF, CR and ESC (07-0D, 1B); NUL and DEL are not. */
enum {
    FI_CONTENT_NONE = 0,
    FI_CONTENT_EMPTY = 1,     /* no bytes at all */
    FI_CONTENT_ASCII = 2,     /* text bytes only */
    FI_CONTENT_UTF8 = 3,      /* well-formed UTF-8 with at least one multi-byte sequence (a
                                 byte-order mark counts), text bytes below 80 */
    FI_CONTENT_UTF16 = 4,     /* UTF-16 with a byte-order mark: FF FE or FE FF */
    FI_CONTENT_BINARY = 5     /* anything else */
};

/* FIResult.flags */
#define FI_RESULT_READERROR 0x1u   /* a read of the file failed: the answer rests on fewer bytes */

/* Filled by FIIdentify.  The caller sets size (and startRow); the record may grow at its
 * end in later versions, and a caller compiled with a smaller record keeps working. */
typedef struct FIResult {
    uint32_t size;            /* in: sizeof(FIResult) as the caller was compiled with */
    uint16_t startRow;        /* in: first table row to try, 1-based; 0 or 1 = from the start
                                 (start after a row's number to list every row that matches) */
    uint16_t row;             /* out: 1-based number of the deciding row, 0 when none */
    FileId id;                /* out: file ID; FI_UNKNOWN when no row claims it; 0 when not opened */
    uint16_t basis;           /* out: FI_BASIS_* */
    uint16_t recogniser;      /* out: recogniser number when basis is FI_BASIS_RECOGNISER, else 0 */
    uint16_t contentClass;    /* out: FI_CONTENT_* (only for FI_UNKNOWN) */
    IOERR error;              /* out: IOERR_OK, or why the file could not be opened */
    uint32_t flags;           /* out: FI_RESULT_* */
    char recogniserName[32];  /* out: e.g. "FIHtml", or "" */
    char rowText[256];        /* out: the row in the table's notation, e.g.
                                 ^0 "GIF8" (37/39) -> 1503, or ""; a row that is its result
                                 alone has a dash (U+2014) before the arrow; UTF-8 */
} FIResult;

/* Opens the specification (IOOpen with specType/spec and the open flags in the low 16 bits of
 * flags: IOOPEN_READ, plus the host's optional open flags), identifies it exactly as FIIdHandle
 * does (same file ID for every file), fills *result and closes the file.
 * Returns 0 when the file was opened and identified, else the IOERR (also in result->error).
 * A result whose size field is smaller than the version-1 record gives IOERR_BADSPEC and is
 * left untouched; so is a null result. */
VY_FI_API IOERR FIIdentify(uint32_t specType, const void *spec, uint32_t flags, FIResult *result);

/* ---- enumeration and names --------------------------------------------------------- */

/* Enumerate the known file IDs: FIGetFirstId, then FIGetNextId with the same cursor until
 * it returns 0.  Each call that returns 1 stores one file ID and its name. */
VY_FI_API uint16_t FIGetFirstId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize);
VY_FI_API uint16_t FIGetNextId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize);

/* Stores the name of id (1000 <= id < 5015) and returns its length, else "" and 0. */
VY_FI_API uint16_t FIGetIDString(FileId id, char *name, uint16_t nameSize);

/* Version of libvy_fi, e.g. "1.0.0". */
VY_FI_API const char *FIVersion(void);

/* ---- the test engine --------------------------------------------------------------- */

/* The byte-coded table of test programs, ended by 0xFF 0xE1. */
VY_FI_API extern const unsigned char FITests[];

/* Runs one test program; returns its file ID, or 0 when the file does not match. */
VY_FI_API FileId _FITestOne(const unsigned char *test, VwCharStream *stream, const unsigned char *ext,
                            uint16_t isStorage, const unsigned char *classId);

/* ---- reading helpers ------------------------------------------------------------------ */

VY_FI_API int readhbfword(VwCharStream *s);
VY_FI_API int readlbfword(VwCharStream *s);
VY_FI_API int readhbfdword(VwCharStream *s, uint32_t *out);
VY_FI_API int readlbfdword(VwCharStream *s, uint32_t *out);
/* Reads one line (LF, CR, LF CR or CR LF) of at most size characters into buf, which must
 * hold size + 1 bytes.  Returns 1, or 0 when end of data ended the line. */
VY_FI_API uint16_t ReadTextLine(char *buf, uint16_t size, VwCharStream *s);

/* ---- shared scratch buffer ------------------------------------------------------------ */

#define FI_FAXBUF_SIZE 4096
/* Thread-local: each thread has its own 4096 bytes. */
VY_FI_API extern VY_THREAD_LOCAL unsigned char gFaxBuf[FI_FAXBUF_SIZE];

/* ---- recognisers ---------------------------------------------------------------------
 * Each takes the stream the interpreter hands over and returns a file ID, or 0. */

/* OLE2 storages without a class identifier */
typedef struct SSINFO {
    const char *name;
    FileId id;
} SSINFO;
VY_FI_API extern const SSINFO ssInfo[6];
VY_FI_API FileId FINoClassID(VwCharStream *s);

/* WordPerfect 4.2 */
VY_FI_API FileId FIWordPerfect42(VwCharStream *s);

/* Ami Pro */
VY_FI_API FileId FIAmiPro(VwCharStream *s);

/* WordStar 4 */
VY_FI_API int16_t WS4Getc(VwCharStream *s);
VY_FI_API FileId FIWordstar4(VwCharStream *s);

/* Volkswriter */
VY_FI_API FileId FIVolkswriter(VwCharStream *s);

/* XyWrite, FFT and Sprint */
VY_FI_API FileId FIXyWrite_Fft_Sprint(VwCharStream *s);

/* Smart, IWP and WordMARC */
VY_FI_API FileId FISmart(VwCharStream *s);
VY_FI_API FileId FIIwp(VwCharStream *s);
VY_FI_API FileId FIWordMarc(VwCharStream *s);

/* MultiMate */
VY_FI_API FileId FIMultiMateText(VwCharStream *s);
VY_FI_API FileId FIMultiMateNote(VwCharStream *s);

/* HTML */
VY_FI_API FileId FIHtml(VwCharStream *s);

/* Mail and vCard */
VY_FI_API FileId FITextMail(VwCharStream *s);
VY_FI_API FileId FIvCard(VwCharStream *s);

/* QuickTime */
VY_FI_API FileId FIQuicktime(VwCharStream *s);

/* dBASE and Dx */
VY_FI_API FileId FIDBase(VwCharStream *s);
VY_FI_API FileId FIDx(VwCharStream *s);
VY_FI_API FileId FIDx31(VwCharStream *s);

/* R:BASE */
VY_FI_API FileId FIRBaseFile1(VwCharStream *s);
VY_FI_API FileId FIRBaseFile3(VwCharStream *s);
VY_FI_API FileId FIRBase(VwCharStream *s);

/* Paradox, Dif and WKS */
VY_FI_API FileId FIParadox3(VwCharStream *s);
VY_FI_API FileId FIDif(VwCharStream *s);
VY_FI_API FileId FIGenericWKS(VwCharStream *s);

/* Group 3 fax */
/* Fills table[i] with i bit-reversed (bit 7 becomes bit 0). */
VY_FI_API void BuildReverseTable(unsigned char *table);
/* Replaces each of the first count bytes b of buf by table[b]. */
VY_FI_API void ReverseBits(unsigned char *buf, uint16_t count, const unsigned char *table);
/* Searches the bit string from (*bytePos, *bitIndex), bit 0 the most significant, over byteCount
 * bytes for a 32-bit window w with (w & mask) == code.  Returns 0 when not found (position
 * unchanged), 1 when found at the given position, 2 when found further on; on a find the
 * position is moved skip bits past the start of the match. */
VY_FI_API int16_t FindNextCode(unsigned char **bytePos, uint16_t *bitIndex, uint16_t byteCount,
                               uint32_t mask, uint32_t code, uint16_t skip);
/* Reverses the bits of the first count bytes of buf in place and returns 1 when they hold two
 * blank-line patterns of Group 3 fax data, else 0. */
VY_FI_API int16_t IsFaxGroup3(unsigned char *buf, uint16_t count);
VY_FI_API FileId FIFax(VwCharStream *s);

/* Self-extracting archives and TAR */
/* 0 when the 512-byte block is a valid TAR header, 1 when not. */
VY_FI_API int16_t BadTarChecksum(const unsigned char *block);
/* Parses length bytes of octal text (digits, with spaces and NULs passed over) into *value.
 * Returns 0, or 1 at the first other byte, *value then holding the digits before it. */
VY_FI_API int16_t OctalASCIItoDWORD(const char *text, int16_t length, uint32_t *value);
VY_FI_API FileId FIZipExe(VwCharStream *s);
VY_FI_API FileId FILzhSfx(VwCharStream *s);
VY_FI_API FileId FIUnixTAR(VwCharStream *s);

/* CGM */
VY_FI_API FileId FICGM(VwCharStream *s);

/* PostScript and EPS */
VY_FI_API FileId FIPostScript(VwCharStream *s);
VY_FI_API FileId FIEpsTiff(VwCharStream *s);

/* X Window bitmaps, pixmaps and dumps */
VY_FI_API FileId FIXBitmap(VwCharStream *s);
VY_FI_API FileId FIXPixmap(VwCharStream *s);
VY_FI_API FileId FIXDump(VwCharStream *s);

/* Icons, cursors, MacPaint and IBM PIF */
VY_FI_API FileId FIWindowsIconOrCursor(VwCharStream *s);
VY_FI_API FileId FIMacPaint(VwCharStream *s);
VY_FI_API FileId FIIBMPIF(VwCharStream *s);

/* IGES and DXF */
/* Reads one 80-column IGES line through the handle into gFaxBuf (bytes 0 to 79) and its line
 * end; stores the line's sequence number.  1, or 0 when no whole line could be read. */
VY_FI_API int imsTypeGetNextIgsLineFixed(VwCharStream *s, uint32_t *sequence);
VY_FI_API FileId FIIGES(VwCharStream *s);
VY_FI_API FileId FIDxfa(VwCharStream *s);

#ifdef __cplusplus
}
#endif

#endif /* VYKFI_H */

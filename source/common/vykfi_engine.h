/* vykfi_engine.h - the test engine's exported parts: the byte-coded table of test programs
 * and its interpreter, the stream reading helpers, the shared scratch buffer and the
 * recognisers that the table's call instruction reaches.  Applications identify files
 * through vykfi.h alone; this header is for hosts that run test programs or recognisers of
 * their own on a VwCharStream (vsio.h).
 *
 * The scratch buffer gFaxBuf is thread-local: every thread has its own, and after a
 * recogniser that uses it returns, the calling thread's gFaxBuf holds what that recogniser
 * read.
 */
#ifndef VYKFI_ENGINE_H
#define VYKFI_ENGINE_H

#include <stdint.h>
#include "vykfi.h"

#ifdef __cplusplus
#define VY_THREAD_LOCAL thread_local
extern "C" {
#else
#define VY_THREAD_LOCAL _Thread_local
#endif

typedef struct VwCharStream VwCharStream;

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

#endif /* VYKFI_ENGINE_H */

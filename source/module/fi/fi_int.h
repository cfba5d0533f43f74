/* fi_int.h - internals of the identification module: the test-program instruction set,
 * the recogniser dispatch and the private reading helper. */
#ifndef FI_INT_H
#define FI_INT_H

#include <stddef.h>
#include <stdint.h>
#include "vykfi_engine.h"
#include "vsio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Instructions: any byte but 0xFF is a literal; 0xFF escapes the operation byte below. */
enum {
    FITEST_ESC = 0xFF,
    FITEST_SEEK = 0x01,     /* offset: 4 bytes, big-endian, from the start */
    FITEST_NOT = 0x03,      /* b */
    FITEST_RANGE = 0x04,    /* n, lo, hi */
    FITEST_WORDOUT = 0x05,  /* n, lo: 2 bytes, hi: 2 bytes; little-endian words outside lo..hi */
    FITEST_SKIP = 0x06,     /* n */
    FITEST_ID = 0x08,       /* result: 2 bytes */
    FITEST_REWIND = 0x0A,
    FITEST_CALL = 0x0C,     /* recogniser number: 2 bytes */
    FITEST_EITHER = 0x0D,   /* a, b */
    FITEST_EXT = 0x0E,      /* n (at most 3), then n bytes */
    FITEST_SEEKEND = 0x0F,  /* offset: 4 bytes, signed, from the end */
    FITEST_CLASSID = 0x10,  /* 16 bytes */
    FITEST_END = 0xE0,
    FITEST_TABLEEND = 0xE1
};

typedef FileId (*FIRecogniser)(VwCharStream *s);

/* The recogniser that FITEST_CALL reaches with this number, or null. */
FIRecogniser FIFindRecogniser(uint16_t number);

/* Number of entries of the dispatch table, for tests. */
extern const size_t FIRecogniserCount;

/* Size in bytes of FITests, both end marks included. */
extern const size_t FITestsSize;

/* Skips count bytes, taken as unsigned 16-bit; 0, or -1 when end of data came first. */
int SkipBytes(int16_t count, VwCharStream *s);

enum { FI_FIRST_RANGE = 0, FI_FIRST_EITHER = 1, FI_FIRST_NOT = 2 };

/* Four bytes as a number, little-endian (ReadLE32) or big-endian (fGetMacLong).  They never
 * fail: a byte at end of data is -1 and is merged like any other, so a number cut short by
 * the end of the file never takes the small values its callers look for (an icon's bitmap
 * header size of 40, a length below 3072). */
uint32_t ReadLE32(VwCharStream *s);
uint32_t fGetMacLong(VwCharStream *s);

/* What the table walk knows of one row of FITests, worked out once from its bytes. */
typedef struct FIRowFacts {
    const unsigned char *start;  /* first byte of the test program */
    uint16_t size;               /* its bytes, the end mark included */
    uint16_t basis;              /* FI_BASIS_PATTERN, _CLASSID, _EXTENSION or _RECOGNISER */
    uint16_t recogniser;         /* the FITEST_CALL number, else 0 */
    FileId result;               /* the FITEST_ID operand, else 0 */
    /* The row's first fixed comparison: it moves the stream (^0, ^n, or ^0 then ^n: to
     * seekFrom, then to firstAt), then reads firstLen bytes one by one, byte k passing when
     * it lies in [firstLo[k], firstHi[k]] (FI_FIRST_RANGE), equals either (FI_FIRST_EITHER)
     * or differs from firstLo[k] (FI_FIRST_NOT).  firstLen is 0 when the row does not begin
     * that way. */
    uint32_t seekFrom;
    uint32_t firstAt;
    uint8_t firstLen;
    uint8_t firstOp[16];
    unsigned char firstLo[16];
    unsigned char firstHi[16];
} FIRowFacts;

/* The rows of FITests in table order (row n at index n - 1); *count receives their number. */
const FIRowFacts *FIRowTable(uint16_t *count);

/* Name of the recogniser with this FITEST_CALL number, e.g. "FIHtml", or null. */
const char *FIRecogniserName(uint16_t number);

/* The recogniser of that name, or null: lets tests hold the names against the dispatch. */
FIRecogniser FIRecogniserByName(const char *name);

/* Writes the row in the table's written notation, e.g. ^0 "GIF8" (37/39) -> 1503, as a
 * zero-terminated string cut to fit size bytes; returns the length of the whole text. */
size_t FIRowText(const FIRowFacts *row, char *out, size_t size);

/* The upper-cased extension of a name: the characters after the last '.' of its last
 * component, up to a ';' version suffix; all three bytes 0 when there is none or when it is
 * longer than three characters. */
void FITakeExtension(const char *name, unsigned char ext[3]);

/* Whether the extension of name is one that an extension row gives to formats other than
 * id, and to none that is id (fi_vocab.cpp). */
bool FIExtensionBelongsElsewhere(const char *name, FileId id);

/* Runs the rows from startRow (1-based; 0 counts as 1) in table order over the stream and
 * returns the first file ID one yields, storing that row's number in *row; FI_UNKNOWN and
 * row 0 when none does.  Rows whose first fixed comparison already fails on the bytes the
 * stream holds are not interpreted: the stream is moved to where running them would leave it.
 * Rows that first ask for a storage or an extension the file has not are passed over. */
FileId FIWalkTable(VwCharStream *s, const unsigned char ext[3], uint16_t isStorage, const unsigned char *classId,
                   uint16_t startRow, uint16_t *row);

/* Runs the one row (1-based) as FIWalkTable runs it, passing over it in the same way; 0 for
 * no match or no such row. */
FileId FIRunRow(VwCharStream *s, uint16_t row, const unsigned char ext[3], uint16_t isStorage,
                const unsigned char *classId);

/* Identifies an open handle exactly as FIIdHandle does, trying rows from startRow on, and
 * reports the deciding row (0 for none) in *row.  The handle stays open, at offset 0. */
FileId FIIdentifyHandle(IOHandle handle, uint16_t startRow, uint16_t *row);

/* FIIdentify's work on a handle already open: fills the outputs of *result (which the
 * caller has cleared) from row startRow on, noting failed reads; the handle stays open. */
void FIRecordHandle(IOHandle handle, uint16_t startRow, FIResult *result);

/* FIIdentify, with then(handle, ctx) called on the open file after the table's answer and
 * before it is closed (another reader of the same file, e.g. PRONOM's); then may be null. */
IOERR FIIdentifyThen(uint32_t specType, const void *spec, uint32_t flags, FIResult *result,
                     void (*then)(IOHandle handle, void *ctx), void *ctx);

/* The FI_CONTENT_* class of the handle's first 64 KiB, read from offset 0; FI_CONTENT_NONE
 * when the handle cannot be moved there or its first read fails. */
uint16_t FIContentClass(IOHandle handle);

#ifdef __cplusplus
}
#endif

/* The byte scanners pass over 32 bytes to a step where the processor has 256-bit vectors:
 * FI_WIDE_SCANS marks the builds that carry such a version of them beside the 16-byte one,
 * FI_WIDE marks that version, and FIWideScans says whether this processor runs it (asked
 * once). */
#if defined(__cplusplus) && defined(__GNUC__) && defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#define FI_WIDE_SCANS 1
#include <stdlib.h>
#define FI_WIDE __attribute__((target("avx2")))
inline bool FIWideScans()
{
    // VYFI_NARROW_SCANS in the environment keeps the 16-byte version on any processor, so
    // that both versions are tested on one machine and a suspected fault can be told apart.
    static const bool wide = __builtin_cpu_supports("avx2") && !getenv("VYFI_NARROW_SCANS");
    return wide;
}
#endif

#endif /* FI_INT_H */

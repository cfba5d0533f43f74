/* fi_int.h - internals of the identification module: the test-program instruction set,
 * the recogniser dispatch and the private reading helper. */
#ifndef FI_INT_H
#define FI_INT_H

#include <stddef.h>
#include <stdint.h>
#include "vykfi.h"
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

/* Four bytes as a number, little-endian (ReadLE32) or big-endian (fGetMacLong).  They never
 * fail: a byte at end of data is -1 and is merged like any other, so a number cut short by
 * the end of the file never takes the small values its callers look for (an icon's bitmap
 * header size of 40, a length below 3072). */
uint32_t ReadLE32(VwCharStream *s);
uint32_t fGetMacLong(VwCharStream *s);

#ifdef __cplusplus
}
#endif

#endif /* FI_INT_H */

/* vykfi.h - file-format identification: the application interface of libvy_fi.
 *
 * Identify a file by its specification (FIIdentify, FIIdFile, FIIdFileEx) or an IOHandle you
 * opened yourself (FIIdHandle): the library runs its table of test programs against the file
 * and answers with the file ID (FileId) of the first one that matches, or FI_UNKNOWN (1999).
 * FIIdentify also says how it got there, in an FIResult.  Readable names of file IDs come
 * from the host layer (vykut.h); the host's handles and error codes are in vykio.h.
 *
 *     FIResult r;
 *     memset(&r, 0, sizeof r);
 *     r.size = sizeof r;
 *     if (FIIdentify(IOTYPE_PATH, "letter.doc", IOOPEN_READ, &r) == 0)
 *         printf("%u row %u: %s\n", r.id, r.row, r.rowText);
 *     else
 *         printf("%s\n", IOErrorString(r.error));
 *
 * Thread safety: identification may run on any number of threads at once.
 * The test engine's own exported parts are declared in vykfi_engine.h, which applications
 * do not need.
 */
#ifndef VYKFI_H
#define VYKFI_H

#include <stdint.h>
#include "vykio.h"
#include "vykut.h"

/* The library's own objects are built with VY_FI_BUILDING. */
#if defined(_WIN32)
#if defined(VY_FI_BUILDING)
#define VY_FI_API __declspec(dllexport)
#else
#define VY_FI_API __declspec(dllimport)
#endif
#elif defined(VY_FI_BUILDING)
#define VY_FI_API __attribute__((visibility("default")))
#else
#define VY_FI_API
#endif

#define VYFI_VERSION_MAJOR 1
#define VYFI_VERSION_MINOR 1
#define VYFI_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t FileId;

#define FI_UNKNOWN 1999u       /* no test program matched */
#define FI_OPENFAILED 0xFFFFu  /* result of FIIdFile when the specification could not be opened */
#define FI_FIRSTID 1000u       /* enumeration starts here */
#define FI_LASTID 9999u        /* end mark of enumeration; never a known file ID */
/* String number of a file ID's name for UTGetString: id + FI_NAME_BASE. */
#define FI_NAME_BASE UT_FILEID_STRING_BASE

/* ---- identification ---------------------------------------------------------------- */

/* Identifies an open handle; always returns 0.  *id receives the file ID or FI_UNKNOWN.
 * The handle stays open and is left at offset 0. */
VY_FI_API uint16_t FIIdHandle(IOHandle handle, FileId *id);

/* Opens the specification with IOOpen and identifies it.  Returns 0, or FI_OPENFAILED
 * (and *id = 0) when the open failed (FIIdentify says why).  reserved is ignored. */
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

/* Coarse content of a file that no row claims (FIResult.contentClass); NONE for a claimed
 * file, and for one whose start cannot be sought to or whose first read fails.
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
#define FI_RESULT_WEAK 0x2u        /* the deciding recogniser weighs evidence rather than checking a
                                      signature or a structure (FIRecogniserIsWeak) */
#define FI_RESULT_EXTMISMATCH 0x4u /* the name's extension is one that an extension row of the
                                      table gives to another format */

/* Filled by FIIdentify.  The caller sets size (and startRow); the record may grow at its
 * end in later versions, and a caller compiled with a smaller record keeps working. */
typedef struct FIResult {
    uint32_t size;            /* in: sizeof(FIResult) as the caller was compiled with */
    uint16_t startRow;        /* in: first table row to try, 1-based; 0 or 1 = from the start
                                 (start after a row's number to list every row that matches;
                                 past the last row none is tried, which leaves the content class) */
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
    /* Added in 1.1, after the first 312 bytes: written only when size covers it. */
    uint64_t fileSize;        /* out: the size in bytes of what was identified, as its open
                                 handle learnt it (a file's status at open, a block device's
                                 size, a memory block's length); UINT64_MAX when the host
                                 cannot tell (a character device) and when the open failed */
    /* Added after fileSize: written only when size covers it. */
    int64_t modified;         /* out: the last modification, in seconds since 1970-01-01 UTC, as the
                                 open handle learnt it; INT64_MIN when it has none (memory) */
} FIResult;

/* Opens the file that specType and spec name (IOOpen, with the open flags in the low 16 bits of
 * flags: IOOPEN_READ, plus the host's optional open flags), identifies it exactly as FIIdHandle
 * does (same file ID for every file), fills *result and closes the file.
 * Returns 0 when the file was opened and identified, else the IOERR (also in result->error).
 * A result whose size field is smaller than the first record (312 bytes, up to rowText)
 * gives IOERR_BADSPEC and is left untouched; so is a null result.  Fields past the size
 * the caller gave are never written. */
VY_FI_API IOERR FIIdentify(uint32_t specType, const void *spec, uint32_t flags, FIResult *result);

/* FIIdentify flag, above the open flags: leave the content class of an unclaimed file
 * unworked (contentClass stays FI_CONTENT_NONE), for a caller that does not use it; the file
 * ID, row and every other output are the same, and fewer bytes of such a file are read. */
#define FI_IDENTIFY_NOCONTENT 0x10000u

/* ---- the record's words ------------------------------------------------------------- */

/* Every client (the command-line tool, the Python module, reports) names the parts of a
 * record with these, so that they all say the same thing.  Each returns a static string. */

/* FI_BASIS_*: "none", "pattern", "classid", "extension", "recogniser"; "none" for others. */
VY_FI_API const char *FIBasisString(uint16_t basis);

/* FI_CONTENT_*: the keyword "empty", "ascii", "utf-8", "utf-16", "binary"; "" for NONE. */
VY_FI_API const char *FIContentString(uint16_t contentClass);
/* The name of an unclaimed file by its content, as file(1) names it: "empty", "ASCII text",
 * "UTF-8 Unicode text", "UTF-16 Unicode text", "data"; null for NONE. */
VY_FI_API const char *FIContentName(uint16_t contentClass);
/* Its MIME type: "inode/x-empty", "text/plain", "application/octet-stream"; null for NONE. */
VY_FI_API const char *FIContentMime(uint16_t contentClass);

/* The basis of a record in words, as reports print it: "row 122: ^0 \"GIF8\" (37/39) -> 1503"
 * (with " [FIName]" when the recogniser is not in the row's text), "no row; content: ascii",
 * or "no row".  Stores at most size - 1 bytes and a NUL; returns the full length. */
VY_FI_API uint32_t FIBasisText(const FIResult *result, char *text, uint32_t size);

/* Whether the recogniser with this number (FIResult.recogniser) weighs evidence (counts of
 * bytes, codes or lines) rather than checking a signature or a structure, so that a file
 * of another kind may pass it. */
VY_FI_API int FIRecogniserIsWeak(uint16_t recogniser);

/* Warnings about an answer: bits, each with a keyword and a sentence.  Clients that know
 * more (a second identifier that disagrees, a read window cut short) add their own bits. */
enum {
    FI_WARNING_EXTENSION_ONLY = 0x1,     /* the name's extension alone decided */
    FI_WARNING_WEAK_HEURISTIC = 0x2,     /* a recogniser that weighs evidence decided */
    FI_WARNING_DISAGREEMENT = 0x4,       /* another identifier names another format */
    FI_WARNING_EXTENSION_MISMATCH = 0x8, /* the extension belongs to another format */
    FI_WARNING_READ_ERROR = 0x10,        /* a read failed: the answer rests on fewer bytes */
    FI_WARNING_TRUNCATED = 0x20          /* only part of the input could be read */
};
#define FI_WARNING_COUNT 6
/* The warnings that the record itself bears (extension only, weak heuristic, extension
 * mismatch, read error). */
VY_FI_API uint32_t FIResultWarnings(const FIResult *result);
/* For one FI_WARNING_* bit: "extension-only", "weak-heuristic", "disagreement",
 * "extension-mismatch", "read-error", "truncated"; null for anything else. */
VY_FI_API const char *FIWarningString(uint32_t warning);
/* The same as a short sentence for people, e.g. "the answer rests on the extension alone". */
VY_FI_API const char *FIWarningText(uint32_t warning);

/* ---- enumeration and names --------------------------------------------------------- */

/* Enumerate the known file IDs: FIGetFirstId, then FIGetNextId with the same cursor until
 * it returns 0.  Each call that returns 1 stores one file ID and its name. */
VY_FI_API uint16_t FIGetFirstId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize);
VY_FI_API uint16_t FIGetNextId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize);

/* Stores the name of id (1000 <= id < 5015) and returns its length, else "" and 0. */
VY_FI_API uint16_t FIGetIDString(FileId id, char *name, uint16_t nameSize);

/* ---- version ------------------------------------------------------------------------ */

/* Version of the libvy_fi in use, "MAJOR.MINOR.PATCH"; compare with VYFI_VERSION_* to find
 * a library older than the header. */
VY_FI_API const char *FIVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VYKFI_H */

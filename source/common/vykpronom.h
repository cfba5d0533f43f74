/* vykpronom.h - PRONOM identification: the formats of PRONOM's signature files, by PUID.
 *
 * Beside the table's own answer (vykfi.h), libvy_fi carries PRONOM's binary signature file
 * and container signature file, packed at build time and read on first use.
 * FIPronomIdentify and FIPronomIdHandle answer with every format that matches, each with its
 * PUID, name, version, MIME type and how it matched: a binary signature (its ID and the
 * offsets of the bytes it matched), a container signature (its ID and the OLE2 streams or ZIP
 * members it read), or the name's extension alone, which is reported only when no signature
 * matches.
 *
 *     FIPronomResult r;
 *     memset(&r, 0, sizeof r);
 *     r.size = sizeof r;
 *     if (FIPronomIdentify(IOTYPE_PATH, "report.docx", IOOPEN_READ, &r) == 0 && r.count > 0)
 *         printf("%s %s (%s)\n", r.matches[0].puid, r.matches[0].name, r.matches[0].basisText);
 *
 * Newer signature files replace the shipped ones with FISetSignatureFiles.  Every call is
 * safe on any number of threads; a replacement takes effect for identifications that start
 * after it returns.
 */
#ifndef VYKPRONOM_H
#define VYKPRONOM_H

#include <stddef.h>
#include <stdint.h>
#include "vykfi.h"
#include "vykio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FI_PRONOM_MAX_MATCHES 8  /* matches held in a result; total says how many there were */
#define FI_PRONOM_MAX_HITS 4     /* offsets held per match */

/* How a match was made (FIPronomMatch.basis). */
enum {
    FI_PRONOM_BASIS_NONE = 0,
    FI_PRONOM_BASIS_SIGNATURE = 1,  /* a binary signature: signatureId, hits */
    FI_PRONOM_BASIS_CONTAINER = 2,  /* a container signature: signatureId, members */
    FI_PRONOM_BASIS_EXTENSION = 3   /* the name's extension alone */
};

/* Warnings, per match and (their union) per result. */
#define FI_PRONOM_WARN_EXTENSION_ONLY 0x1u      /* no signature matched; the extension names it */
#define FI_PRONOM_WARN_EXTENSION_MISMATCH 0x2u  /* the name's extension is not one of the format's */
#define FI_PRONOM_WARN_SEVERAL 0x4u             /* several formats match (result only) */
#define FI_PRONOM_WARN_LIMIT 0x8u               /* a signature's work limit cut its search short */

typedef struct FIPronomHit {
    uint64_t offset;  /* of the first byte matched, from the start of the file or entry */
    uint32_t length;  /* bytes from there to the last byte matched */
    uint32_t reserved;
} FIPronomHit;

typedef struct FIPronomMatch {
    char puid[16];          /* e.g. "fmt/40" */
    char name[128];         /* e.g. "Microsoft Word Document" (UTF-8) */
    char version[64];       /* e.g. "97-2003", or "" */
    char mime[128];         /* e.g. "application/msword", or "" (several are joined by ", ") */
    uint16_t basis;         /* FI_PRONOM_BASIS_* */
    uint16_t warnings;      /* FI_PRONOM_WARN_* */
    uint32_t signatureId;   /* internal or container signature ID; 0 for an extension match */
    uint32_t hitCount;      /* offsets in hits (a binary signature: one per subsequence) */
    uint32_t reserved;
    FIPronomHit hits[FI_PRONOM_MAX_HITS];
    char members[256];      /* container: the streams or members read, joined by ", " */
    char basisText[256];    /* the basis in words, e.g. "signature 300 at 0 (8 bytes)" */
} FIPronomMatch;

/* Filled by FIPronomIdentify and FIPronomIdHandle.  The caller sets size; the record may
 * grow at its end in later versions, and fields past the caller's size are never written. */
typedef struct FIPronomResult {
    uint32_t size;          /* in: sizeof(FIPronomResult) as the caller was compiled with */
    uint32_t count;         /* out: matches held (at most FI_PRONOM_MAX_MATCHES) */
    uint32_t total;         /* out: matches there were */
    uint32_t warnings;      /* out: FI_PRONOM_WARN_* of all matches, and SEVERAL */
    IOERR error;            /* out: IOERR_OK, or why the file could not be read */
    uint32_t reserved;
    FIPronomMatch matches[FI_PRONOM_MAX_MATCHES];
} FIPronomResult;

/* What is loaded (FIPronomGetInfo). */
typedef struct FIPronomInfo {
    uint32_t size;                /* in: sizeof(FIPronomInfo) */
    uint32_t formats;             /* out: FileFormat records */
    uint32_t signatures;          /* out: internal signatures */
    uint32_t containerSignatures; /* out: container signatures */
    char binaryVersion[32];       /* out: the binary file's Version, e.g. "122" */
    char binaryDate[32];          /* out: its DateCreated */
    char containerVersion[32];    /* out: the container file's signatureVersion, e.g. "40" */
    uint32_t zipContainers;       /* out: 1 when ZIP containers are read (built with libarchive) */
} FIPronomInfo;

/* Replaces the signature files: paths of a binary signature file and a container signature
 * file; null (or "") for the shipped one.  Both are parsed and compiled before the call
 * returns.  Returns 0, or -1 with the reason (file, line, what) in err when one cannot be
 * read or is malformed; the signatures in use then stay as they were. */
VY_FI_API int FISetSignatureFiles(const char *binaryPath, const char *containerPath, char *err, size_t errSize);

/* Fills *info about the signatures in use, loading the shipped ones if none are yet.
 * Returns 0, or -1 with the reason in err. */
VY_FI_API int FIPronomGetInfo(FIPronomInfo *info, char *err, size_t errSize);

/* Opens the file that specType and spec name (as FIIdentify does; the open flags in the low
 * 16 bits of flags) and matches it.  Returns 0, else the IOERR (also in result->error);
 * IOERR_BADSPEC for a null result or one smaller than the first record. */
VY_FI_API IOERR FIPronomIdentify(uint32_t specType, const void *spec, uint32_t flags, FIPronomResult *result);

/* FIIdentify and FIPronomIdentify on one open of the file: *result is filled exactly as
 * FIIdentify fills it (same return value), and *pronom (when not null) as FIPronomIdentify
 * would.  A pronom record too small is left untouched. */
VY_FI_API IOERR FIIdentifyWithPronom(uint32_t specType, const void *spec, uint32_t flags, FIResult *result,
                                     FIPronomResult *pronom);

/* Matches a handle the caller opened; name (may be null) gives the extension, else the
 * handle's own name is asked.  The handle stays open, at offset 0. */
VY_FI_API IOERR FIPronomIdHandle(IOHandle handle, const char *name, FIPronomResult *result);

/* Words for a basis ("signature", "container", "extension") and for one warning bit
 * ("extension only", "extension mismatch", "several formats match", "limit reached");
 * "" for anything else. */
VY_FI_API const char *FIPronomBasisString(uint16_t basis);
VY_FI_API const char *FIPronomWarningString(uint32_t warning);

#ifdef __cplusplus
}
#endif

#endif /* VYKPRONOM_H */

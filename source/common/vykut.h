/* vykut.h - the host utility interface: readable names of file IDs. */
#ifndef VYKUT_H
#define VYKUT_H

#include <stdint.h>
#include "vykio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* String number of a file ID's readable name: the file ID plus this base. */
#define UT_FILEID_STRING_BASE 0x10000u

/* Copies string number id into buf as a zero-terminated string cut to fit size bytes.
 * Returns 0 when the string exists; otherwise non-zero, and buf (if size > 0) holds "".
 * flags is reserved and must be 0. */
VY_UT_API int32_t UTGetString(uint32_t id, char *buf, uint16_t size, uint32_t flags);

/* The registered or customary MIME type of a file ID, or null for an unknown file ID and
 * for a format that has none (print application/octet-stream for those).  The string is
 * static. */
VY_UT_API const char *UTGetMimeType(uint32_t fileId);

/* The PRONOM format identifier (PUID) of a file ID, such as "fmt/40" or "x-fmt/263", where
 * The National Archives' registry has a record of the same format; else null.  The string
 * is static. */
VY_UT_API const char *UTGetPuid(uint32_t fileId);

/* Version of libvy_ut, e.g. "1.0.0". */
VY_UT_API const char *UTVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VYKUT_H */

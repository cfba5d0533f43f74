/* vsio.h - the buffered character stream over an IOHandle.
 *
 * A VwCharStream keeps a 2048-byte window of the file.  A seek that lands inside the
 * window costs no I/O; a refill first asks the handle where it is and re-seeks it when
 * block access (VwBlockSeek/VwBlockRead on the same handle) has moved it.
 * Everything here is static and compiled into each user; nothing is exported.
 */
#ifndef VSIO_H
#define VSIO_H

#include <stdint.h>
#include <stdlib.h>
#include "vykio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VW_BUFSIZE 2048

struct VwCharStream {
    int16_t count;        /* buffered bytes not yet read; negative once a read found no data */
    uint32_t bufLen;      /* valid bytes in buffer */
    uint32_t bufPos;      /* file offset of buffer[0] */
    unsigned char buffer[VW_BUFSIZE];
    unsigned char *ptr;   /* next byte to deliver */
    IOHandle handle;
};
typedef struct VwCharStream VwCharStream;

static inline VwCharStream *VwBlockToChar(IOHandle h)
{
    VwCharStream *s = (VwCharStream *)malloc(sizeof(VwCharStream));
    if (!s) return NULL;
    s->count = 0;
    s->bufLen = 0;
    s->bufPos = 0;
    s->ptr = s->buffer;
    s->handle = h;
    return s;
}

static inline IOHandle VwCharToBlock(VwCharStream *s)
{
    IOHandle h = s->handle;
    free(s);
    return h;
}

#if defined(__GNUC__)
#define VW_LIKELY(x) __builtin_expect(!!(x), 1)
#define VW_OUT_OF_LINE __attribute__((noinline, unused))
#else
#define VW_LIKELY(x) (x)
#define VW_OUT_OF_LINE
#endif

/* The address of a thread-local buffer, taken once: a shared library pays a TLS lookup
 * for each use, and the compiler would look it up again after every call rather than keep
 * it in a register.  The empty asm makes the pointer opaque, so the one lookup stays. */
static inline unsigned char *VwKeepAddress(unsigned char *p)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#endif
    return p;
}

/* Moves the handle to a position counted from the start.  Positions are unsigned 32-bit,
 * the handle's seek offset is signed: a position past 2^31 - 1 is reached in steps from the
 * start (at most three seeks), so every position of a file up to 4 GiB can be reached. */
static inline int VwHandleSeekTo(IOHandle h, uint32_t target)
{
    uint32_t rest;
    if (target <= (uint32_t)INT32_MAX) return h->procs->seek(h, 0, (int32_t)target) != 0 ? -1 : 0;
    if (h->procs->seek(h, 0, INT32_MAX) != 0) return -1;
    rest = target - (uint32_t)INT32_MAX;
    if (rest > (uint32_t)INT32_MAX) {
        if (h->procs->seek(h, 1, INT32_MAX) != 0) return -1;
        rest -= (uint32_t)INT32_MAX;
    }
    return h->procs->seek(h, 1, (int32_t)rest) != 0 ? -1 : 0;
}

/* Called when count has just dropped below 0: once per buffer, so kept out of line, which
 * leaves vxgetc small enough to inline into every scanning loop. */
VW_OUT_OF_LINE static int vxfilbuf(VwCharStream *s)
{
    uint32_t here = 0, got = 0;
    if (s->bufPos + s->bufLen < s->bufPos) {
        /* The buffer ends at 4 GiB, the last position a 32-bit offset names: there is nothing
         * further to read, and wrapping round would start the file over. */
        s->count = -1;
        return -1;
    }
    s->bufPos += s->bufLen;
    if (s->handle->procs->tell(s->handle, &here) != 0 || here != s->bufPos)
        (void)VwHandleSeekTo(s->handle, s->bufPos);
    if (s->handle->procs->read(s->handle, s->buffer, VW_BUFSIZE, &got) != 0 || got > VW_BUFSIZE)
        got = 0;
    if (s->bufPos + got < s->bufPos) got = 0u - s->bufPos; /* bytes past 4 GiB have no position */
    s->bufLen = got;
    if (got == 0) {
        /* Exhausted: stay below zero, but never let repeated reads at end of data walk the
         * 16-bit count round to a positive value. */
        s->count = -1;
        return -1;
    }
    s->count = (int16_t)(got - 1);
    s->ptr = s->buffer + 1;
    return s->buffer[0];
}

static inline int vxgetc(VwCharStream *s)
{
    if (VW_LIKELY(--s->count >= 0)) return *s->ptr++;
    return vxfilbuf(s);
}

/* The bytes that vxgetc delivers from the buffer before it must refill, for scans that look
 * at them in place; VwCharConsume(s, n), n at most that many, then does what n vxgetc calls
 * would have done. */
static inline uint32_t VwCharBuffered(const VwCharStream *s)
{
    return s->count > 0 ? (uint32_t)s->count : 0;
}

static inline void VwCharConsume(VwCharStream *s, uint32_t n)
{
    s->count = (int16_t)(s->count - (int32_t)n);
    s->ptr += n;
}

/* Undoes the last vxgetc.  A put-back end of data stays end of data. */
static inline void vxungetc(VwCharStream *s, int c)
{
    if (c < 0 || s->count < 0) return;
    s->count++;
    s->ptr--;
}

/* Offset of the next byte vxgetc delivers; at end of data, the end of the data. */
static inline uint32_t VwCharTell(VwCharStream *s)
{
    return s->bufPos + s->bufLen - (uint32_t)(s->count < 0 ? 0 : s->count);
}

/* The part of VwCharSeek that asks the handle: every seek from the end, and every target
 * outside the buffered bytes.  Out of line, like the refill. */
VW_OUT_OF_LINE static int vxseekfar(VwCharStream *s, int32_t offset, int16_t origin)
{
    uint32_t target;
    if (origin == 1) {
        target = (uint32_t)offset + VwCharTell(s);
    } else if (origin == 2) {
        uint32_t pos = 0;
        if (s->handle->procs->seek(s->handle, 2, offset) != 0) return -1;
        if (s->handle->procs->tell(s->handle, &pos) != 0) return -1;
        target = pos;
    } else {
        target = (uint32_t)offset;
    }
    if (target >= s->bufPos && target - s->bufPos < s->bufLen) {
        s->count = (int16_t)(s->bufLen - (target - s->bufPos));
        s->ptr = s->buffer + (target - s->bufPos);
        return 0;
    }
    s->bufLen = 0;
    s->count = 0;
    s->bufPos = target;
    /* A target the handle reported from the end is a position of the file, whatever its
     * size.  Targets from the start or the current position keep the one signed seek: past
     * 2^31 - 1 they fail as they always have, which keeps every answer on smaller files. */
    if (origin == 2) return VwHandleSeekTo(s->handle, target);
    return s->handle->procs->seek(s->handle, 0, (int32_t)target) != 0 ? -1 : 0;
}

/* Nearly every row and recogniser begins with a seek into the bytes already buffered: that
 * case is a few instructions inline and does no I/O. */
static inline int VwCharSeek(VwCharStream *s, int32_t offset, int16_t origin)
{
    if (origin != 2) {
        uint32_t target = origin == 1 ? (uint32_t)offset + VwCharTell(s) : (uint32_t)offset;
        if (VW_LIKELY(target >= s->bufPos && target - s->bufPos < s->bufLen)) {
            s->count = (int16_t)(s->bufLen - (target - s->bufPos));
            s->ptr = s->buffer + (target - s->bufPos);
            return 0;
        }
    }
    return vxseekfar(s, offset, origin);
}

/* Block access straight on the handle; the stream's fields are untouched. */
static inline int VwBlockRead(IOHandle h, void *dst, uint16_t size, uint16_t *count)
{
    uint32_t got = 0;
    IOERR err = h->procs->read(h, dst, size, &got);
    if (got > size) got = size; /* a handle must never claim more than it was asked for */
    *count = (uint16_t)got;
    return err != 0 ? -1 : 0;
}

static inline int VwBlockSeek(IOHandle h, int32_t offset, uint16_t origin)
{
    return h->procs->seek(h, origin, offset) != 0 ? -1 : 0;
}

#ifdef __cplusplus
}
#endif

#endif /* VSIO_H */

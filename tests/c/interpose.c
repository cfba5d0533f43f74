/* A program that defines functions of its own under two of the library's names, and exports
 * them: the library's own calls (the DXF recogniser's line reader, the table's call of the X
 * bitmap recogniser) must still reach the library's functions.
 * Usage: interpose DXF_SAMPLE XBM_SAMPLE */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include <vyfi/vykfi.h>

struct VwCharStream;

static int ownCalls;

/* Would make every DXF drawing unreadable. */
uint16_t ReadTextLine(char *buf, uint16_t size, struct VwCharStream *s)
{
    (void)s;
    ++ownCalls;
    if (size > 0) buf[0] = '\0';
    return 0;
}

/* Would deny every X bitmap. */
uint16_t FIXBitmap(struct VwCharStream *s)
{
    (void)s;
    ++ownCalls;
    return 0;
}

static int Expect(const char *path, FileId want)
{
    FileId id = 0;
    if (FIIdFile(IOTYPE_PATH, path, 0, &id) != 0) {
        printf("%s: cannot open\n", path);
        return 1;
    }
    if (id != want) {
        printf("%s: %u, expected %u\n", path, (unsigned)id, (unsigned)want);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    /* The set-up is real: a lookup by name in this process finds this program's functions. */
    if (dlsym(RTLD_DEFAULT, "ReadTextLine") != (void *)ReadTextLine
        || dlsym(RTLD_DEFAULT, "FIXBitmap") != (void *)FIXBitmap) {
        printf("the program's functions are not the ones found by name\n");
        return 2;
    }
    int failed = Expect(argv[1], 1544) + Expect(argv[2], 1571);
    if (ownCalls != 0) {
        printf("the library called the program's functions %d times\n", ownCalls);
        failed = 1;
    }
    return failed;
}

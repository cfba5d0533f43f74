/* A C host of the public headers: they must compile as C11, and the library must work
 * through them. */
#include <stdio.h>
#include <string.h>

#include <vyfi/vykfi.h>
#include <vyfi/vykfi_engine.h>
#include <vyfi/vykio.h>
#include <vyfi/vykut.h>

int main(void)
{
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
    IOSpecMemory spec = {gif, sizeof gif, "dot.gif"};
    FileId id = 0;
    char name[128];
    if (FIIdFileEx(IOTYPE_MEMORY, &spec, 0, &id, name, sizeof name) != 0) return 1;
    if (id != 1503 || strlen(name) == 0) return 2;
    if (FIIdFile(IOTYPE_PATH, "/nonexistent", 0, &id) != FI_OPENFAILED || id != 0) return 3;
    {
        FIResult r;
        memset(&r, 0, sizeof r);
        r.size = sizeof r;
        if (FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, &r) != 0 || r.id != 1503 || r.row == 0 ||
            r.basis != FI_BASIS_PATTERN || strlen(r.rowText) == 0)
            return 4;
        if (FIIdentify(IOTYPE_PATH, "/nonexistent", IOOPEN_READ, &r) != IOERR_NOFILE || r.error != IOERR_NOFILE)
            return 5;
    }
    if (!UTGetPuid(1126) || strcmp(UTGetPuid(1126), "fmt/40") != 0 || UTGetMimeType(1018) != NULL) return 6;
    gFaxBuf[0] = 1; /* the scratch buffer is reachable from C as well */
    printf("%u %s\n", (unsigned)1503, name);
    return 0;
}

/* An application of the installed library: identifies each file named on the command line,
 * once by name and once through a handle of its own opening, and prints "ID NAME PATH".
 * "consumer --version" checks that the header it was compiled with, the library it runs with
 * and the package that found them (VYFI_PACKAGE_VERSION) give one version. */
#include <stdio.h>
#include <string.h>

#include <vyfi/vykfi.h>
#include <vyfi/vykio.h>
#include <vyfi/vykut.h>

static int CheckVersion(void)
{
    char compiled[32];
    snprintf(compiled, sizeof compiled, "%d.%d.%d", VYFI_VERSION_MAJOR, VYFI_VERSION_MINOR, VYFI_VERSION_PATCH);
    printf("header %s, library %s, package %s\n", compiled, FIVersion(), VYFI_PACKAGE_VERSION);
    return strcmp(compiled, FIVersion()) != 0 || strcmp(compiled, VYFI_PACKAGE_VERSION) != 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--version") == 0) return CheckVersion();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        FileId byName = 0, byHandle = 0;
        char name[128];
        IOHandle h = NULL;
        IOERR err = IOOpen(&h, IOTYPE_PATH, argv[i], IOOPEN_READ);
        if (err != 0) {
            printf("%s: %s\n", argv[i], IOErrorString(err));
            status = 1;
            continue;
        }
        FIIdHandle(h, &byHandle);
        h->procs->close(h);
        if (FIIdFileEx(IOTYPE_PATH, argv[i], 0, &byName, name, sizeof name) != 0 || byName != byHandle
            || name[0] == '\0') {
            printf("%s: by name %u, by handle %u\n", argv[i], (unsigned)byName, (unsigned)byHandle);
            status = 1;
            continue;
        }
        printf("%u %s %s\n", (unsigned)byName, name, argv[i]);
    }
    return status;
}

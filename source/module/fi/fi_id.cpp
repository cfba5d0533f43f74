// Identification entry points: a handle or a file specification, and the enumeration of
// known file IDs with their readable names.
#include <cctype>
#include <cstring>

#include "fi_int.h"
#include "vykut.h"

namespace {

// The three characters after the last '.' of the whole name, upper-cased; 0 where the name
// has none.  A '.' in a directory part counts when the file name itself has none.
void takeExtension(const char *name, unsigned char ext[3])
{
    ext[0] = ext[1] = ext[2] = 0;
    size_t len = std::strlen(name);
    if (len == 0) return;
    const char *p = name + len;
    while (p != name && *p != '.') --p;
    if (*p != '.') return;
    ++p;
    for (int i = 0; i < 3 && *p; ++i, ++p)
        ext[i] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(*p)));
}

bool isTableEnd(const unsigned char *t) { return t[0] == FITEST_ESC && t[1] == FITEST_TABLEEND; }

// The first byte after the end mark of the test program that starts at t, or null when
// the table ends there.  The last program is followed by the table's own end mark, which
// is no program: handing it to the interpreter would run it off the end of the table.
const unsigned char *nextTest(const unsigned char *t)
{
    for (;; ++t) {
        if (t[0] == FITEST_ESC && t[1] == FITEST_END) return isTableEnd(t + 2) ? nullptr : t + 2;
        if (isTableEnd(t)) return nullptr;
    }
}

}  // namespace

extern "C" {

uint16_t FIIdHandle(IOHandle handle, FileId *id)
{
    *id = FI_UNKNOWN;
    if (!handle) return 0;

    uint16_t isStorage = 0;
    unsigned char classId[16] = {};
    if (handle->procs->getinfo(handle, IOGETINFO_ISSTORAGE, nullptr) == 0 &&
        handle->procs->getinfo(handle, IOGETINFO_CLASSID, classId) == 0)
        isStorage = 1;

    char name[IO_NAME_MAX + 1] = {};
    if (handle->procs->getinfo(handle, IOGETINFO_FILENAME, name) != 0) name[0] = '\0';
    name[IO_NAME_MAX] = '\0';  // a host that filled all 256 bytes still leaves a string

    VwCharStream *s = VwBlockToChar(handle);
    if (!s) return 0;  // without a stream no test can run: the file stays unidentified

    unsigned char ext[3];
    takeExtension(name, ext);

    for (const unsigned char *t = isTableEnd(FITests) ? nullptr : FITests; t; t = nextTest(t)) {
        FileId r = _FITestOne(t, s, ext, isStorage, classId);
        if (r != 0) {
            *id = r;
            break;
        }
    }

    VwCharToBlock(s);
    (void)handle->procs->seek(handle, 0, 0);
    return 0;
}

uint16_t FIIdFile(uint32_t specType, const void *spec, uint32_t /*reserved*/, FileId *id)
{
    *id = 0;
    IOHandle h = nullptr;
    if (IOOpen(&h, specType, spec, IOOPEN_READ) != 0 || !h) return FI_OPENFAILED;
    FIIdHandle(h, id);
    h->procs->close(h);
    return 0;
}

uint16_t FIIdFileEx(uint32_t specType, const void *spec, uint32_t reserved, FileId *id, char *name,
                    uint16_t nameSize)
{
    uint16_t r = FIIdFile(specType, spec, reserved, id);
    if (r == 0 && name) (void)UTGetString(uint32_t(*id) + FI_NAME_BASE, name, nameSize, 0);
    return r;
}

uint16_t FIGetNextId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize)
{
    // Past the end mark the count would run on from 10000; keep it at the end instead.
    if (*cursor >= FI_LASTID) {
        *cursor = FI_LASTID;
        *id = FI_LASTID;
        return 0;
    }
    ++*cursor;
    while (UTGetString(uint32_t(*cursor) + FI_NAME_BASE, name, nameSize, 0) != 0 && *cursor != FI_LASTID)
        ++*cursor;
    *id = *cursor;
    return *cursor != FI_LASTID ? 1 : 0;
}

uint16_t FIGetFirstId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize)
{
    *cursor = FI_FIRSTID - 1;
    return FIGetNextId(cursor, id, name, nameSize);
}

uint16_t FIGetIDString(FileId id, char *name, uint16_t nameSize)
{
    if (!name) return 0;
    if (id >= FI_FIRSTID && id < 5015) {
        (void)UTGetString(uint32_t(id) + FI_NAME_BASE, name, nameSize, 0);
        return nameSize ? uint16_t(strnlen(name, nameSize)) : 0;
    }
    if (nameSize) name[0] = '\0';
    return 0;
}

const char *FIVersion(void) { return VYFI_VERSION; }

}  // extern "C"

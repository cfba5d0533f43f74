// Identification entry points: a handle or a file specification, and the enumeration of
// known file IDs with their readable names.  The table walk they share is in fi_rows.cpp.
#include <cctype>
#include <cstring>

#include "fi_int.h"
#include "vykut.h"

namespace {

// FIGetIDString answers for file IDs below this one only.
constexpr FileId kIdStringEnd = 5015;

}  // namespace

extern "C" {

void FITakeExtension(const char *name, unsigned char ext[3])
{
    ext[0] = ext[1] = ext[2] = 0;
    const char *base = name;
#ifdef _WIN32
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
#else
    if (const char *slash = std::strrchr(name, '/')) base = slash + 1;
#endif
    const char *dot = std::strrchr(base, '.');
    if (!dot) return;
    const char *p = dot + 1;
    size_t len = std::strcspn(p, ";");  // ISO 9660 names end in a ;version
    if (len == 0 || len > 3) return;    // a longer extension is not a three-letter one
    for (size_t i = 0; i < len; ++i)
        ext[i] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(p[i])));
}

FileId FIIdentifyHandle(IOHandle handle, uint16_t startRow, uint16_t *row)
{
    *row = 0;
    if (!handle) return FI_UNKNOWN;

    uint16_t isStorage = 0;
    unsigned char classId[16] = {};
    if (handle->procs->getinfo(handle, IOGETINFO_ISSTORAGE, nullptr) == 0 &&
        handle->procs->getinfo(handle, IOGETINFO_CLASSID, classId) == 0)
        isStorage = 1;

    char name[IO_NAME_MAX + 1] = {};
    if (handle->procs->getinfo(handle, IOGETINFO_FILENAME, name) != 0) name[0] = '\0';
    name[IO_NAME_MAX] = '\0';  // a host that filled all 256 bytes still leaves a string

    VwCharStream *s = VwBlockToChar(handle);
    if (!s) return FI_UNKNOWN;  // without a stream no test can run: the file stays unidentified

    unsigned char ext[3];
    FITakeExtension(name, ext);
    FileId id = FIWalkTable(s, ext, isStorage, classId, startRow, row);

    VwCharToBlock(s);
    (void)handle->procs->seek(handle, 0, 0);
    return id;
}

uint16_t FIIdHandle(IOHandle handle, FileId *id)
{
    uint16_t row = 0;
    *id = FIIdentifyHandle(handle, 1, &row);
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
    if (id >= FI_FIRSTID && id < kIdStringEnd) {
        (void)UTGetString(uint32_t(id) + FI_NAME_BASE, name, nameSize, 0);
        return nameSize ? uint16_t(strnlen(name, nameSize)) : 0;
    }
    if (nameSize) name[0] = '\0';
    return 0;
}

#define FI_STR(x) #x
#define FI_XSTR(x) FI_STR(x)
const char *FIVersion(void)
{
    return FI_XSTR(VYFI_VERSION_MAJOR) "." FI_XSTR(VYFI_VERSION_MINOR) "." FI_XSTR(VYFI_VERSION_PATCH);
}

}  // extern "C"

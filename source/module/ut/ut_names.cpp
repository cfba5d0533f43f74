// Readable names and MIME types of file IDs: string number = file ID + 0x10000.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "vykut.h"

namespace {

struct Name {
    uint16_t id;
    const char *name;
    const char *mime;  // registered or customary MIME type, or null
};

// Sorted by file ID.
constexpr Name kNames[] = {
    {1500, "Windows Bitmap (BMP)", "image/bmp"},
    {1501, "TIFF image", "image/tiff"},
    {1503, "GIF image", "image/gif"},
    {1535, "JPEG image (JFIF)", "image/jpeg"},
    {1557, "PDF document", "application/pdf"},
    {1574, "PNG image", "image/png"},
    {1802, "ZIP archive", "application/zip"},
    {1999, "Unknown format", "application/octet-stream"},
};

constexpr bool sorted()
{
    for (size_t i = 1; i < std::size(kNames); ++i)
        if (kNames[i - 1].id >= kNames[i].id) return false;
    return true;
}
static_assert(sorted(), "kNames must be sorted by file ID, without duplicates");

const Name *find(uint32_t fileId)
{
    if (fileId > 0xFFFF) return nullptr;
    auto it = std::lower_bound(std::begin(kNames), std::end(kNames), fileId,
                               [](const Name &n, uint32_t id) { return n.id < id; });
    return it != std::end(kNames) && it->id == fileId ? it : nullptr;
}

}  // namespace

extern "C" {

int32_t UTGetString(uint32_t id, char *buf, uint16_t size, uint32_t /*flags*/)
{
    const Name *n = id >= UT_FILEID_STRING_BASE ? find(id - UT_FILEID_STRING_BASE) : nullptr;
    if (buf && size > 0) std::snprintf(buf, size, "%s", n ? n->name : "");
    return n ? 0 : 1;
}

const char *UTGetMimeType(uint32_t fileId)
{
    const Name *n = find(fileId);
    return n ? n->mime : nullptr;
}

const char *UTVersion(void) { return VYFI_VERSION; }

}  // extern "C"

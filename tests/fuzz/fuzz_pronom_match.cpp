// libFuzzer target: any bytes against the shipped PRONOM signatures, binary and container,
// with names of several extensions.  It aborts when the handle is not left at offset 0 or an
// answer differs on a second run; the sanitizers catch everything else.
#include <cstdlib>
#include <cstring>
#include <string>

#include "vykio.h"
#include "vykpronom.h"

static std::string answer(const uint8_t *data, size_t size, const char *name)
{
    IOSpecMemory spec{data, size, name};
    IOHandle h = nullptr;
    if (IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) std::abort();
    FIPronomResult r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    if (FIPronomIdHandle(h, nullptr, &r) != IOERR_OK) std::abort();
    uint32_t pos = 1;
    if (h->procs->tell(h, &pos) != IOERR_OK || pos != 0) std::abort();
    h->procs->close(h);
    std::string s;
    for (uint32_t i = 0; i < r.count; ++i) s += std::string(r.matches[i].puid) + " " + r.matches[i].basisText + "\n";
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    static const char *const names[] = {nullptr, "x.doc", "x.zip", "x.pdf", "x.docx", "x.txt", "x", "x.xls"};
    const char *name = names[data[0] & 7];
    if (answer(data + 1, size - 1, name) != answer(data + 1, size - 1, name)) std::abort();
    return 0;
}

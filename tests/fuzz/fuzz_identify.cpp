// libFuzzer target: any bytes through the whole table walk, with hosts that split reads,
// with and without a name, and with a storage flag.  It aborts on a result that depends on
// the file identified before, or on a handle not left at offset 0; the sanitizers catch
// everything else.
#include <cstdlib>

#include "memfile.h"

using namespace vytest;

static FileId run(const Bytes &data, const std::string &name, uint32_t maxRead, bool storage)
{
    MemFile f(data, name);
    f.maxRead = maxRead;
    f.storage = storage;
    FileId id = 0;
    FIIdHandle(f.handle(), &id);
    if (id == 0 || f.pos != 0) std::abort();
    return id;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    Bytes body(data + 1, data + size);
    static const char *const names[] = {"", "x.rbf", "x.tga", "x.pwp", "x.jsw", "x.img", "x.com", "x.doc"};
    const std::string name = names[flags & 7];
    const uint32_t maxRead = (flags & 0x18) == 0x18 ? 1 + (flags >> 5) : 0;
    const bool storage = flags & 0x20;

    run(StaleFF(), "", 0, false);
    FileId a = run(body, name, maxRead, storage);
    run(StaleText(), "", 0, false);
    FileId b = run(body, name, maxRead, storage);
    if (a != b) std::abort();
    return 0;
}

// The only place the CLI calls the identification library.
#include "identify.h"

#include "magic.h"
#include "options.h"
#include "vykfi.h"
#include "vykio.h"

namespace vyfi {

uint32_t openFlags(const Options &o)
{
    return IOOPEN_READ | (o.specialFiles ? IOOPEN_DEVICES : 0u) | (o.preserveDate ? IOOPEN_NOATIME : 0u);
}

void identifySpec(uint32_t specType, const void *spec, const MagicSource &src, const Options &o, Record &r)
{
    IOHandle h = nullptr;
    IOERR e = IOOpen(&h, specType, spec, openFlags(o));
    if (e != IOERR_OK || !h) {
        e = e ? e : IOERR_UNKNOWN;
        r.fail(e, IOErrorString(e));
        return;
    }
    Match m;
    FIIdHandle(h, &m.id);
    h->procs->close(h);
    r.matches.push_back(m);

    if (o.magic && r.unclaimed()) {
        if (src.path) magicPath(src.path, r.magicText, r.magicMime);
        else if (src.fd >= 0) magicFd(src.fd, r.magicText, r.magicMime);
        else if (src.data) magicBuffer(src.data, src.size, r.magicText, r.magicMime);
    }
}

}  // namespace vyfi

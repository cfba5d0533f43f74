// What made a report: written once, before its records, under --header.
#include <ctime>

#include <vyfi/vykfi.h>
#include <vyfi/vykut.h>

#ifdef VYFI_HAVE_LIBMAGIC
#include <magic.h>
#endif

#include "options.h"
#include "output.h"

namespace vyfi {

ReportHeader reportHeader(const Options &o)
{
    ReportHeader h;
    h.tool = std::string("vyfi ") + VYFI_VERSION;
    h.library = FIVersion();
    h.host = UTVersion();
    // The table is compiled into the library: its version is the library's.
    h.table = FIVersion();
    // Signature files are not read yet: the field stays empty.
#ifdef VYFI_HAVE_LIBMAGIC
    if (o.magic) h.libmagic = std::to_string(magic_version());
#endif
    h.options = o.commandLine;
    h.started = IsoTime(int64_t(std::time(nullptr)));
    h.hash = o.hash;
    return h;
}

}  // namespace vyfi

// libFuzzer target for reading archives as vyfi -z does: any bytes as an archive, with tight
// bounds, each member identified through the library from the bytes kept of it.  It aborts
// when the listing breaks its own shape (a member deeper than the bound, a holder after its
// member, a path that does not start with its holder's, a member identified twice, a size
// that disagrees with its specification); the sanitizers catch everything else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../source/tools/vyfi/archive.h"
#include "vykfi.h"
#include "vykio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vyfi::ArchiveLimits lim;
    lim.memberBytes = 1u << 20;
    lim.archiveBytes = 8u << 20;
    lim.runBytes = 16u << 20;
    lim.members = 200;
    lim.depth = 3;
    lim.seconds = 5;
    vyfi::ArchiveRun run;
    std::vector<vyfi::ArchiveMember> listing(1);
    listing[0].path = "input";
    listing[0].name = "input";
    std::vector<bool> seen;
    auto identify = [&](size_t index, const vyfi::ArchiveMember &m, uint32_t specType, const void *spec) {
        if (seen.size() <= index) seen.resize(index + 1);
        if (seen[index] || index == 0) std::abort();
        seen[index] = true;
        uint64_t want = specType == IOTYPE_MEMORY ? static_cast<const IOSpecMemory *>(spec)->size
                                                  : static_cast<const IOSpecMemorySparse *>(spec)->size;
        FIResult r{};
        r.size = sizeof r;
        if (FIIdentify(specType, spec, IOOPEN_READ, &r) != IOERR_OK || r.id == 0) std::abort();
        if (r.fileSize != want || (m.haveSize && m.size != want)) std::abort();
    };
    vyfi::ArchiveSource src;
    src.data = data;
    src.size = size;
    vyfi::ReadArchive(src, lim, run, listing, identify);
    for (size_t i = 1; i < listing.size(); ++i) {
        const vyfi::ArchiveMember &m = listing[i];
        const vyfi::ArchiveMember &h = listing[m.holder];
        if (m.holder >= i || m.depth != h.depth + 1 || m.depth > lim.depth) std::abort();
        if (m.path.compare(0, h.path.size() + 1, h.path + "!") != 0) std::abort();
    }
    if (run.bytes.load() > lim.runBytes + (2u << 20)) std::abort();
    return 0;
}

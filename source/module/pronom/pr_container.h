// Containers whose streams or members tell formats apart: OLE2 compound files (pr_ole2.cpp)
// and ZIP archives (pr_zip.cpp), behind one interface.  A reader fetches the entries that the
// container signatures name, each cut to Limits::memberBytes from its start (and as much
// from its end), and never reads outside the container.
#ifndef PR_CONTAINER_H
#define PR_CONTAINER_H

#include <memory>
#include <string>
#include <vector>

#include "pr_db.h"
#include "pr_limits.h"
#include "vykio.h"

namespace pronom {

struct Entry {
    std::vector<uint8_t> head;     // the first bytes
    std::vector<uint8_t> tailRev;  // the last bytes, reversed (the whole entry when it is short)
    uint64_t size = 0;
};

class ContainerReader {
public:
    virtual ~ContainerReader() = default;
    // The entry of this path ('/' between storages or directories); false when there is none.
    virtual bool entry(const std::string &path, Entry &out) = 0;
    // Whether an answer of entry() so far may have been changed by a limit (an entry not found,
    // or found shorter, past the part of the container that the limits let be read).
    virtual bool cut() const { return false; }
};

// Reads at absolute offsets through a caller's handle (seek from the start, then read).
IOERR readAt(IOHandle h, uint64_t at, void *dst, uint32_t size, uint32_t *got);

// null when the handle holds no compound file this reader can walk.
std::unique_ptr<ContainerReader> OpenOle2(IOHandle h, uint64_t size, const Limits &lim);
// null when the handle holds no ZIP archive, or when the library was built without libarchive;
// also when its directory runs past Limits::zipDirectoryBytes, which sets cut.  Only the
// members named in wanted are kept.
std::unique_ptr<ContainerReader> OpenZip(IOHandle h, uint64_t size, const std::vector<std::string> &wanted,
                                         const Limits &lim, bool &cut);
bool ZipSupported();

}  // namespace pronom

#endif

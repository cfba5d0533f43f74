// One identification through the public interface: a specification in, a record out.
#ifndef VYFI_TOOL_IDENTIFY_H
#define VYFI_TOOL_IDENTIFY_H

#include <cstdint>

#include "record.h"

namespace vyfi {

struct Options;

// Identifies the file that specType and spec name (IOTYPE_PATH, IOTYPE_FD or IOTYPE_MEMORY) into r: the answer,
// every further match under -k, the content class, libmagic's answer under --magic.
// magicFd / magicData say where libmagic reads when spec is no path.
struct MagicSource {
    const char *path = nullptr;
    int fd = -1;
    const void *data = nullptr;
    size_t size = 0;
};
// fileSize, when given, receives the size the library learnt when it opened the file
// (UINT64_MAX when it could not tell, or the open failed).
void identifySpec(uint32_t specType, const void *spec, const MagicSource &src, const Options &o, Record &r,
                  uint64_t *fileSize = nullptr);

// The open flags the options ask for (devices under -s, no access-time update under -p, a
// symbolic link refused with IOERR_SYMLINK unless -L, so that it is reported as a link).
uint32_t openFlags(const Options &o);

}  // namespace vyfi

#endif

// One identification through the public interface: a specification in, a record out.
#ifndef VYFI_TOOL_IDENTIFY_H
#define VYFI_TOOL_IDENTIFY_H

#include <fcntl.h>

#include <cstdint>

#include "record.h"

namespace vyfi {

struct Options;

// Where libmagic and the digest read when they are asked: the descriptor the tool opened
// itself (which the library identifies too), or bytes it holds.
struct MagicSource {
    int fd = -1;
    const void *data = nullptr;
    size_t size = 0;
};

// Identifies the file that specType and spec name (IOTYPE_PATH, IOTYPE_FD or IOTYPE_MEMORY) into r: the answer,
// every further match under -k, the content class, the warnings, libmagic's answer under
// --magic and the digest under --hash.
// fileSize, when given, receives the size the library learnt when it opened the file
// (UINT64_MAX when it could not tell, or the open failed).
void IdentifySpec(uint32_t specType, const void *spec, const MagicSource &src, const Options &o, Record &r,
                  uint64_t *fileSize = nullptr);

// Identifies the file r.path names (through at, the name in a directory the walk holds open,
// when given): a symbolic link (without -L) is reported as one, and a directory, FIFO, socket
// or device that is not read is described.
void identifyPath(const Options &o, Record &r, const IOSpecPathAt *at = nullptr);

// Describes a directory, FIFO, socket or device instead of the error of opening it; false
// when path is none of these.
bool DescribeSpecial(const Options &o, Record &r, uint16_t type);

// A symbolic link reported as such (not followed): name in the directory dirfd, or the
// record's path when null.
void LinkRecord(Record &r, int dirfd = AT_FDCWD, const char *name = nullptr);

// The open flags the options ask for (devices under -s, no access-time update under -p, a
// symbolic link refused with IOERR_SYMLINK unless -L, so that it is reported as a link).
uint32_t openFlags(const Options &o);

}  // namespace vyfi

#endif

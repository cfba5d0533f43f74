// OLE2 storages whose root carries an all-zero class identifier: the application is told by
// the name of a stream directly under the root.  "WordDocument" is shared by two document
// generations; the first four bytes of that stream (its magic and version, little-endian)
// tell them apart.
#include <cstring>

#include "fi_int.h"

extern "C" {

const SSINFO ssInfo[6] = {
    {"PP40", 1538},
    {"PowerPoint Document", 1543},
    {"WordDocument", 1082},
    {"NOVELL_MAIN", 1433},
    {"PerfectOffice_MAIN", 1555},
    {"Book", 1424},
};

FileId FINoClassID(VwCharStream *s)
{
    IOHandle parent = s->handle;
    if (parent->procs->getinfo(parent, IOGETINFO_ISSTORAGE, nullptr) != 0) return 0;

    IOSpecSubStream spec;
    std::memset(&spec, 0, sizeof spec);
    spec.parent = parent;
    IOHandle stream = nullptr;
    FileId result = 0;
    for (const SSINFO &row : ssInfo) {
        std::strncpy(spec.name, row.name, sizeof spec.name - 1);
        if (parent->procs->open(&stream, IOTYPE_SUBSTREAM, &spec, IOOPEN_READ) == 0 && stream) {
            result = row.id;
            break;
        }
        stream = nullptr;
    }
    if (!stream) return 0;

    if (result == 1082) {
        VwCharStream *ws = VwBlockToChar(stream);
        if (!ws) {
            result = 0;  // the generation cannot be told without reading the stream
        } else {
            uint32_t magic = 0;
            if (readlbfdword(ws, &magic) != 0)
                result = 0;
            else if (magic == 0x00C1A5EC || magic == 0xC100ECA5)
                result = 1126;
            VwCharToBlock(ws);
        }
    }
    stream->procs->close(stream);
    return result;
}

}  // extern "C"

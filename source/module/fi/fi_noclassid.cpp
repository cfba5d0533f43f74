// OLE2 storages whose root carries an all-zero class identifier.
//
// The application is told by the name of a stream directly under the root.  "WordDocument"
// is shared by two document generations; the first four bytes of that stream (its magic and
// version, little-endian) tell them apart.
#include <cstring>

#include "fi_int.h"

namespace {

constexpr FileId kPowerPoint4 = 1538;
constexpr FileId kPowerPoint95 = 1543;
constexpr FileId kWord6 = 1082;
constexpr FileId kWord97 = 1126;
constexpr FileId kQuattroPro7 = 1433;
constexpr FileId kPresentations = 1555;
constexpr FileId kExcel5 = 1424;

}  // namespace

extern "C" {

const SSINFO ssInfo[6] = {
    {"PP40", kPowerPoint4},
    {"PowerPoint Document", kPowerPoint95},
    {"WordDocument", kWord6},
    {"NOVELL_MAIN", kQuattroPro7},
    {"PerfectOffice_MAIN", kPresentations},
    {"Book", kExcel5},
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

    if (result == kWord6) {
        VwCharStream *ws = VwBlockToChar(stream);
        if (!ws) {
            result = 0;  // the generation cannot be told without reading the stream
        } else {
            uint32_t magic = 0;
            if (readlbfdword(ws, &magic) != 0)
                result = 0;
            else if (magic == 0x00C1A5EC || magic == 0xC100ECA5)
                result = kWord97;
            VwCharToBlock(ws);
        }
    }
    stream->procs->close(stream);
    return result;
}

}  // extern "C"

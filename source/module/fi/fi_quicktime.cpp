// QuickTime movies, told by their top-level atoms.
//
// An atom begins with an 8-byte header: its size (32-bit big-endian, header included) and
// a four-character type; the next atom begins size bytes further on.  A movie's first atom
// and the one after it are both free, skip, mdat, pnot or moov.  Only the second atom's
// type is read, at offset size + 4; its size and any later atom are not looked at.
#include <string.h>

#include "fi_int.h"

namespace {

constexpr FileId kQuicktime = 1705;

const unsigned char kAtomTypes[][4] = {
    {'f', 'r', 'e', 'e'}, {'s', 'k', 'i', 'p'}, {'m', 'd', 'a', 't'}, {'p', 'n', 'o', 't'}, {'m', 'o', 'o', 'v'},
};

// Reads a four-character atom type: whether it is one a movie begins with (not when the data
// ends inside it).
bool ReadMovieAtomType(VwCharStream *s)
{
    unsigned char type[4];
    for (int i = 0; i < 4; ++i) {
        int c = vxgetc(s);
        if (c == -1) return false;
        type[i] = (unsigned char)c;
    }
    for (size_t i = 0; i < sizeof kAtomTypes / sizeof kAtomTypes[0]; ++i)
        if (memcmp(type, kAtomTypes[i], 4) == 0) return true;
    return false;
}

}  // namespace

extern "C" {

FileId FIQuicktime(VwCharStream *s)
{
    uint32_t size = 0;

    if (VwCharSeek(s, 0, 0) != 0) return 0;
    if (readhbfdword(s, &size) != 0) return 0;
    if (!ReadMovieAtomType(s)) return 0;

    // The offset wraps at 32 bits like every file offset here; a size of 0 looks at the
    // first atom's own type again.
    if (VwCharSeek(s, (int32_t)(uint32_t)(size + 4u), 0) != 0) return 0;
    if (!ReadMovieAtomType(s)) return 0;
    return kQuicktime;
}

}  // extern "C"

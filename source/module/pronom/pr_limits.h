// The budgets of the signature engine, in one place.  Every walk over a signature file, a
// file's bytes or a container is bounded by one of these; a cut is reported, never a hang.
#ifndef PR_LIMITS_H
#define PR_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace pronom {

struct Limits {
    // Bytes read from the start of a file: BOF-anchored and variable sequences are looked for
    // only here (DROID's default scan window is 64 KiB).
    uint32_t bofBytes = 64 * 1024;
    // Bytes read from the end of a file for EOF-anchored sequences.
    uint32_t eofBytes = 64 * 1024;
    // Positions tried for one internal signature on one file (anchor placements, fragment
    // placements); past it the signature counts as not matched and the result says so.
    uint32_t stepsPerSignature = 1u << 20;
    // The signature file: its size, element nesting, elements, and fragments of one sequence.
    size_t fileBytes = 64u << 20;
    uint32_t xmlDepth = 32;
    uint32_t xmlElements = 4u << 20;
    uint32_t fragmentsPerSubsequence = 4096;
    uint32_t tokensPerPattern = 1u << 16;
    // Containers: bytes read of one stream or member, members or streams looked at, and the
    // size of a compound file's directory that is walked.
    uint32_t memberBytes = 64 * 1024;
    uint32_t members = 10000;
    // Bytes of one ZIP member inflated in all, to reach its end (a member's tail is known
    // only when it ends within this).
    uint64_t memberScanBytes = 16u << 20;
    // Bytes of a ZIP's end and central directory read before its first member: the whole
    // directory is read and held before any member is looked at, so a directory of millions
    // of entries (the largest of a Debian system is 3.5 MB) would cost memory and time in
    // proportion.  An archive whose directory runs past this is not opened as a container.
    uint64_t zipDirectoryBytes = 8u << 20;
    // The wanted members of a ZIP are found in its directory, read here, and only they are
    // read by libarchive; off, libarchive lists every member (what an archive that the
    // directory reading cannot take gets either way).
    bool zipByDirectory = true;
    uint32_t cfbDirectoryEntries = 65536;
    // Allocation-table entries of a compound file that are read (2^21 cover 1 GiB of 512-byte
    // sectors); streams whose chains run past them end there.
    uint32_t cfbFatEntries = 1u << 21;
};

}  // namespace pronom

#endif

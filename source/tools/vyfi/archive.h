// Inside archives (-z): every member of an archive, and the stream inside a compressed file,
// identified as a file of its own, nested archives to a depth, against one set of bounds.
//
// The reading is libarchive's (tar in all its variants, zip, 7z, cpio, ar, ISO 9660, xar, cab,
// lha, rar, warc; the gzip, bzip2, xz, lzma, zstd, lz4, lzip and compress filters).  Nothing is
// written to disk: a member is read as a stream, and identified from what was kept of it.
#ifndef VYFI_TOOL_ARCHIVE_H
#define VYFI_TOOL_ARCHIVE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyfi {

// Every bound on reading archives, in one place.  Each is an option of vyfi (named beside it)
// and documented in the manual.  Bytes are bytes decompressed: the data of members as they
// come out of the archive, before any nested archive inside them is opened.
struct ArchiveLimits {
    // --archive-member-max: the most of one member that is read.  A member that goes past it
    // is identified from what was read (its first bytes, with its real size where the archive
    // gives it) with a note, and the rest is passed over.  Also the most that is held in memory
    // for a member that is read whole (a compound file, a ZIP, 7z or xar member).
    uint64_t memberBytes = 256ull << 20;
    // --archive-max: the most decompressed from one archive, its members' data summed.
    uint64_t archiveBytes = 4ull << 30;
    // --archive-run-max: the most decompressed in the whole run, all archives together.
    uint64_t runBytes = 64ull << 30;
    // --archive-ratio: the most bytes decompressed from one archive per byte of it read (the
    // furthest offset of it reached, so data read twice over counts once; the holes of sparse
    // members, which it does not hold, are not counted); 0 for no bound.
    // Judged once ratioAfter bytes have come out, so small files that shrink well pass.
    uint32_t ratio = 100;
    uint64_t ratioAfter = 1ull << 20;
    // --archive-members: the most entries read of one archive, directories and links among
    // them (their headers cost reading as members do); notes count the members listed.
    uint64_t members = 100000;
    // --archive-directory-max: the most read of one archive before its first member.  ZIP, 7z
    // and others read their whole directory, and hold it, before they give the first member,
    // so a directory of millions of tiny entries would cost memory in proportion (a ZIP of a
    // million empty members: 235 MB).  The default covers 100,000 members of long names.
    uint64_t directoryBytes = 32ull << 20;
    // --archive-depth: how deep archives inside archives are opened.  The files given are at
    // depth 0; their members at depth 1; an archive at this depth is not opened.
    unsigned depth = 3;
    // --archive-time: the wall-clock budget of one archive in seconds, its nested archives
    // included; checked as its bytes are read, so a member that decompresses without end is
    // cut off.
    double seconds = 60;
};

// The bytes of one member kept for identification: the first part and the last part of a
// member with the real size, or the whole member (tail empty, head the whole).
constexpr size_t kArchiveHead = 64 * 1024;
constexpr size_t kArchiveTail = 64 * 1024;

// What is shared by all archives of a run: the bytes decompressed so far.
struct ArchiveRun {
    std::atomic<uint64_t> bytes{0};
};

// One member, as the reader reports it.  Index 0 of a listing is the archive itself.
struct ArchiveMember {
    std::string path;     // the holder's path, '!', the member's name with '!' and '%' as %21 and %25
    std::string name;     // the member's own name (its extension is the member's)
    unsigned depth = 0;   // 0 for the archive itself
    size_t holder = 0;    // index of the member (or 0: the archive) that holds it
    bool haveSize = false;
    uint64_t size = 0;
    bool symlink = false;        // a symbolic link inside the archive; linkTarget says to what
    std::string linkTarget;
    bool unread = false;         // its contents could not be read (encrypted, damaged): no answer
    std::vector<std::string> notes;  // what was cut short or could not be read, and why
};

// Called once for each member whose bytes were read, with a specification for FIIdentify
// (IOTYPE_MEMORY, or IOTYPE_MEMORY_SPARSE for a member of which the first and last bytes were
// kept) that is valid during the call.  index is the member's place in the listing.
using ArchiveIdentify =
    std::function<void(size_t index, const ArchiveMember &m, uint32_t specType, const void *spec)>;

// Where an archive's bytes come from.
struct ArchiveSource {
    int fd = -1;                   // a descriptor read from its current position (a file, a pipe)
    const void *data = nullptr;    // or a block of memory
    size_t size = 0;
};

// Reads the source as an archive, appending its members to listing (whose element 0, the
// archive itself, the caller has put there with its path, and which receives its notes).
// A source that is no archive and no compressed stream gets no members and no note.
void ReadArchive(const ArchiveSource &src, const ArchiveLimits &limits, ArchiveRun &run,
                 std::vector<ArchiveMember> &listing, const ArchiveIdentify &identify);

// Whether this vyfi was built with archive support.
bool ArchivesAvailable();

// A member's name as it is written after '!': '%' and '!' as %25 and %21.
std::string EscapeMemberName(const std::string &name);

}  // namespace vyfi

#endif

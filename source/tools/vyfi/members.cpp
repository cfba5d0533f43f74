// -z: each member identified through the library as a file is, from the bytes the archive
// reader kept of it, and made a record with its depth and the distance back to its holder.
#include "members.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive.h"
#include "identify.h"
#include "options.h"

namespace vyfi {

namespace {

// The bytes decompressed by every archive of the run, for --archive-run-max.
ArchiveRun gRun;

}  // namespace

void AddMembers(const Options &o, Job &job, int fd, const std::string &name)
{
    std::vector<ArchiveMember> listing(1);
    listing[0].path = job.rec.path;
    listing[0].name = name;
    // Member i of the listing is record i - 1 of job.more, filled as the member is identified.
    std::vector<Record> &out = job.more;
    out.clear();
    auto identify = [&](size_t index, const ArchiveMember &, uint32_t specType, const void *spec) {
        if (out.size() < index) out.resize(index);
        MagicSource src;
        if (specType == IOTYPE_MEMORY) {
            src.data = static_cast<const IOSpecMemory *>(spec)->data;
            src.size = static_cast<const IOSpecMemory *>(spec)->size;
        } else {
            src.data = static_cast<const IOSpecMemorySparse *>(spec)->head;
            src.size = static_cast<const IOSpecMemorySparse *>(spec)->headSize;
        }
        IdentifySpec(specType, spec, src, o, out[index - 1]);
    };
    ArchiveSource source;
    source.fd = fd;
    ReadArchive(source, o.archive, gRun, listing, identify);

    for (std::string &n : listing[0].notes) job.rec.notes.push_back(std::move(n));
    out.resize(listing.size() - 1);
    for (size_t i = 1; i < listing.size(); ++i) {
        ArchiveMember &m = listing[i];
        Record &r = out[i - 1];
        r.path = std::move(m.path);
        r.depth = m.depth;
        r.holderDistance = i - m.holder;
        if (m.symlink) {
            r.symlink = true;
            r.linkTarget = std::move(m.linkTarget);
        } else {
            r.haveSize = m.haveSize;
            r.size = m.size;
            if (r.matches.empty() && !r.failed()) {
                // Its contents could not be read: no answer, and the note says why.
                Match unknown;
                unknown.id = FI_UNKNOWN;
                r.matches.push_back(unknown);
            }
        }
        for (std::string &n : m.notes) r.notes.push_back(std::move(n));
    }
}

void AddMembersOfPath(const Options &o, Job &job)
{
    int flags = O_RDONLY | O_CLOEXEC | (o.dereference ? 0 : O_NOFOLLOW);
    // Through the directory the walk holds, as the file was identified: its whole path may be
    // longer than PATH_MAX.
    const int dirfd = job.dir ? job.dir->fd : AT_FDCWD;
    const char *name = job.rec.path.c_str() + (job.dir ? job.nameAt : 0);
    int fd = -1;
    if (o.preserveDate) fd = openat(dirfd, name, flags | O_NOATIME);
    if (fd < 0) fd = openat(dirfd, name, flags);
    if (fd < 0) {
        job.rec.notes.push_back(std::string("its members could not be read: ") + std::strerror(errno));
        return;
    }
    // A character device may never end, and is not read as an archive.
    struct stat st;
    if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) AddMembers(o, job, fd, job.rec.path);
    close(fd);
}

}  // namespace vyfi

// One identification, without the GIL: the job's path, buffer or descriptor through the
// library, and what the command-line tool says of an entry it does not read.
#include "job.h"

#include <sys/stat.h>
#include <unistd.h>

#include "vykpronom.h"
#include "vykut.h"

namespace vypy {

namespace {

// The size the library's open saw, or -1 when it could not tell.
long long sizeOf(const FIResult &r) { return r.fileSize == UINT64_MAX ? -1 : (long long)r.fileSize; }

// As the command-line tool reports what it does not read: a link (not followed) by its target,
// a directory, FIFO, socket or device (unless devices are read) by what it is.
void describeEntry(const Job &job, Outcome &out)
{
    if (out.err != IOERR_ISDIR && out.err != IOERR_NOTREGULAR && out.err != IOERR_SYMLINK) return;
    const uint16_t t = UTFileType(job.path.c_str(), job.flags & IOOPEN_NOFOLLOW);
    if (t == UT_FILETYPE_SYMLINK) {
        char buf[4096];
        ssize_t n = readlink(job.path.c_str(), buf, sizeof buf);
        if (n < 0) return;
        out.linkTarget.assign(buf, size_t(n));
        struct stat st;
        out.brokenLink = stat(job.path.c_str(), &st) != 0;
    } else if (t != UT_FILETYPE_DIRECTORY && t != UT_FILETYPE_FIFO && t != UT_FILETYPE_SOCKET &&
               !((t == UT_FILETYPE_CHARDEV || t == UT_FILETYPE_BLOCKDEV) && !(job.flags & IOOPEN_DEVICES))) {
        return;
    }
    out.fileType = t;
    out.err = IOERR_OK;
}

}  // namespace

IOERR identifyBoth(uint32_t specType, const void *spec, uint32_t flags, Outcome &out)
{
    FIPronomResult p{};
    p.size = sizeof p;
    IOERR e = FIIdentifyWithPronom(specType, spec, flags, &out.r, &p);
    out.pronom.clear();
    if (e == IOERR_OK && p.error == IOERR_OK) {
        for (uint32_t i = 0; i < p.count; ++i) {
            const FIPronomMatch &m = p.matches[i];
            out.pronom.push_back({m.puid, m.name, m.version, m.mime, FIPronomBasisString(m.basis), m.basisText, m.warnings});
        }
        out.pronomWarnings = p.warnings;
    }
    return e;
}

void runJob(const Job &job, Outcome &out)
{
    out.r = FIResult{};
    out.r.size = sizeof(FIResult);
    switch (job.kind) {
    case Kind::Path: {
        out.err = identifyBoth(IOTYPE_PATH, job.path.c_str(), job.flags, out);
        if (out.err != IOERR_OK) {
            if (job.describe) describeEntry(job, out);
            break;
        }
        // Without special_files only a regular file opens, and its size is the one the open
        // saw; a device's is what its directory entry says.
        if (!(job.flags & IOOPEN_DEVICES) && out.r.fileSize != UINT64_MAX) out.size = (long long)out.r.fileSize;
        else if (struct stat st; stat(job.path.c_str(), &st) == 0) out.size = st.st_size;
        break;
    }
    case Kind::Memory: {
        const Py_buffer &v = job.buffer->view;
        IOSpecMemory spec{v.buf, size_t(v.len), job.hasName ? job.path.c_str() : nullptr};
        out.err = identifyBoth(IOTYPE_MEMORY, &spec, job.flags, out);
        out.size = v.len;
        break;
    }
    case Kind::Fd: {
        // The host reads a descriptor at absolute offsets: the file is identified from its
        // start, and the offset it shares with the caller's file object stays where it was.
        IOSpecFd spec{job.fd, job.hasName ? job.path.c_str() : nullptr};
        out.err = identifyBoth(IOTYPE_FD, &spec, job.flags, out);
        if (out.err == IOERR_OK) out.size = sizeOf(out.r);
        break;
    }
    case Kind::Invalid:
        break;
    }
}

uint32_t openFlags(bool specialFiles, bool preserveDate, bool followSymlinks)
{
    return IOOpenFlagsFor(followSymlinks, specialFiles, preserveDate);
}

}  // namespace vypy

// What the files of the extension share: a source turned into a job (sources.cpp), its
// identification without the GIL (job.cpp), and the outcome a Result is made of (result.cpp).
//
// Every identification runs with the GIL released.  A bytes-like source is identified in
// place through an IOTYPE_MEMORY handle: its buffer is held (and so cannot be resized) until
// the identification has returned.
#ifndef VYFI_PY_JOB_H
#define VYFI_PY_JOB_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vykfi.h"
#include "vykio.h"

namespace py = pybind11;

namespace vypy {

enum class Kind { Path, Memory, Fd, Invalid };

// What a source becomes before the GIL is let go: the workers read the path, the buffer or
// the descriptor, never a Python object.
struct BufferView {
    Py_buffer view{};
    bool held = false;
    BufferView() = default;
    BufferView(const BufferView &) = delete;
    BufferView &operator=(const BufferView &) = delete;
    ~BufferView()
    {
        if (held) PyBuffer_Release(&view);  // destroyed with the GIL held
    }
};

struct Job {
    Kind kind = Kind::Invalid;
    std::string path;     // Path: the encoded file name; Memory/Fd: the name for extension rows
    bool hasName = false;
    std::unique_ptr<BufferView> buffer;  // Memory: held, at a fixed address, until the job goes
    int fd = -1;
    uint32_t flags = IOOPEN_READ;  // with IOOPEN_DEVICES, IOOPEN_NOATIME, IOOPEN_NOFOLLOW as asked
    bool describe = false;         // a directory, FIFO, socket, device or link is described, not an error
    py::object keep;      // Fd: the file object, so that its descriptor stays open; Memory: the bytes read
    py::object label;     // what Result.path reports (the caller's object, or None)
    py::object invalid;   // Invalid: the exception raised when this position is reached
};

// PRONOM's answer, kept small: a batch holds one per source.
struct PronomFound {
    std::string puid, name, version, mime, basis, text;
    uint16_t warnings = 0;
};

struct Outcome {
    FIResult r{};
    IOERR err = IOERR_OK;
    long long size = -1;
    uint16_t fileType = 0;   // UT_FILETYPE_* of an entry described instead of read
    std::string linkTarget;  // a symbolic link's
    bool brokenLink = false;
    std::vector<PronomFound> pronom;
    uint32_t pronomWarnings = 0;
};

// special_files reads block and character devices (disk images, partitions); FIFOs and
// sockets stay refused.  preserve_date leaves the access time alone where the system allows.
uint32_t openFlags(bool specialFiles, bool preserveDate, bool followSymlinks = true);

// Both answers, the table's into out.r and PRONOM's into out.pronom; without the GIL.
IOERR identifyBoth(uint32_t specType, const void *spec, uint32_t flags, Outcome &out);

// Identifies the job's source into out; without the GIL, reading no Python object.
void runJob(const Job &job, Outcome &out);

}  // namespace vypy

#endif

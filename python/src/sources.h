// Turning a source into a job: what kind of thing the caller handed over (a path, a
// bytes-like object, a file object with or without a descriptor), and the exception it
// raises when it is none of them.
#ifndef VYFI_PY_SOURCES_H
#define VYFI_PY_SOURCES_H

#include "job.h"

namespace vypy {

// str and os.PathLike are paths; bytes, bytearray and memoryview (anything with a contiguous
// buffer) are content; anything else with fileno() is an open file, read through its
// descriptor, or through read() when it has none.  A bytes object is content
// here, as the buffer protocol says; a path held in bytes goes through os.fsdecode.
Job makeJob(py::handle src, py::handle name, uint32_t flags);

// In identify_many a source of the wrong kind stops the run where it stands, after the
// results before it, as a loop calling identify() would.
Job makeJobOrInvalid(py::handle src, uint32_t flags);

}  // namespace vypy

#endif

// identify_many on native threads, and the members of an archive.  identify_many pulls its
// sources in batches, identifies each batch on the ordered pool while the caller consumes the
// one before, and hands results back in input order; a file that cannot be read is a result
// with .error, never an exception.
#ifndef VYFI_PY_POOL_H
#define VYFI_PY_POOL_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "job.h"

namespace vypy {

unsigned coresAvailable();

// The iterator identify_many returns.  At most the batch being handed out and two more are
// pulled ahead of the caller (the pool's window holds two), so a run over a million paths
// holds a few thousand jobs at a time, never the whole list.
class Many {
public:
    Many(py::iterable sources, unsigned jobs, size_t batch, uint32_t flags, bool describe);
    ~Many();

    py::object next();

private:
    // The pool and its window, kept in pool.cpp: the slots it is instantiated with stay
    // local to that file.
    class Run;
    std::unique_ptr<Run> run_;
};

#ifdef VYFI_HAVE_LIBARCHIVE
// The members of the source's archive, as vyfi -z lists them, with its bounds: a list of
// (Result, parent, depth, notes), parent being the index of the holder in the list that has
// the source itself first (0).  Notes of the source itself come as the last element.
py::tuple identifyMembers(const Job &job);
#endif

}  // namespace vypy

#endif

// The inputs in order: names on the command line, names read from lists, files met in -r walks.
#ifndef VYFI_TOOL_WALK_H
#define VYFI_TOOL_WALK_H

#include <functional>
#include <memory>
#include <vector>

#include "record.h"

namespace vyfi {

struct Options;

// A directory of a -r walk held open while the jobs of its files are in flight, so that they
// are opened by their names in it and the kernel resolves its path once, not once per file.
struct DirRef {
    int fd = -1;
    DirRef(int f);
    ~DirRef();
    DirRef(const DirRef &) = delete;
    DirRef &operator=(const DirRef &) = delete;
};

struct Job {
    // Link: a symbolic link a walk met, described by the worker; Ready: the record is complete
    // (an error of the walk).
    enum Kind { Path, Stdin, Link, Ready } kind = Path;
    Record rec;                                    // rec.path names the input
    std::shared_ptr<const DirRef> dir;             // Path, Link: the directory that holds it, when held
    uint32_t nameAt = 0;                           // with dir: where its name in dir begins in rec.path
    bool listedRegular = false;                    // with dir: the walk knows it for a regular file
    std::vector<Record> more;                      // under -z, the members that follow it, in order
};

// Hands every input, in order, to the sink; the names are streamed, never all held at once.
// The sink returns false to stop the walk; produce then returns false. idle is called before
// the walk may wait (on a list being read), so that what it has gathered can go on meanwhile.
using Sink = std::function<bool(Job &&)>;
using Idle = std::function<bool()>;
bool Produce(const Options &o, const Sink &sink, const Idle &idle);

// Completes a job: identifies the path or standard input into job.rec.
void IdentifyJob(const Options &o, Job &job);

}  // namespace vyfi

#endif

// The ordered pool's glue for identify_many (batches pulled with the GIL, identified without
// it, results made with it again), and the members of archives read with the command-line
// tool's reader.
#include "pool.h"

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "vykut.h"

#include "ordered_pool.h"
#include "result.h"
#include "sources.h"
#ifdef VYFI_HAVE_LIBARCHIVE
#include "../../source/tools/vyfi/archive.h"  // by its path: <archive.h> is libarchive's
#endif

namespace vypy {

namespace {

// One place in the window of the ordered pool (the one the command-line tool runs on): the
// workers fill in the outcome; the job, with every Python reference it holds, is destroyed by
// the thread that holds the GIL, once the caller's iteration has reached it.
struct Slot {
    Job job;
    Outcome out;
};
using Pool = vypool::OrderedPool<Slot>;

}  // namespace

unsigned coresAvailable() { return UTCoreCount(); }

class Many::Run {
public:
    Run(py::iterable sources, unsigned jobs, size_t batch, uint32_t flags, bool describe)
        : src_(py::iter(sources)),
          pool_(std::make_unique<Pool>(jobs, 2 * batch, [](Slot &s) { runJob(s.job, s.out); })),
          batchSize_(batch), flags_(flags), describe_(describe)
    {
    }
    ~Run() { shutdown(); }

    // A call that finds another one under way (a second thread on the same iterator while the
    // first waits without the GIL, or a source that pulls from its own run) is refused, as a
    // generator refuses it: the window and the pool are one caller's.
    py::object next()
    {
        if (busy_) throw py::value_error("identify_many: iterator already executing");
        busy_ = true;
        struct Done {
            bool &b;
            ~Done() { b = false; }
        } done{busy_};
        for (;;) {
            if (pos_ < ready_.size()) {
                Slot &slot = ready_[pos_++];
                if (slot.job.kind == Kind::Invalid) {
                    py::object exc = slot.job.invalid;
                    shutdown();
                    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
                    throw py::error_already_set();
                }
                return makeResult(slot.job, slot.out);
            }
            ready_.clear();  // the jobs handed out go here, with the GIL held
            pos_ = 0;
            if (!pool_) throw py::stop_iteration();
            fill();
            bool more;
            {
                py::gil_scoped_release nogil;
                more = pool_->take(ready_);
            }
            if (!more) {
                shutdown();  // the threads end with the run, not with the iterator
                throw py::stop_iteration();
            }
        }
    }

private:
    // Pulls sources into the pool as far as its window and the limit ahead of the caller
    // allow; the pool never waits here for room.
    void fill()
    {
        while (!exhausted_) {
            size_t room = pool_->room();
            size_t held = pool_->window() - room;
            size_t limit = 3 * batchSize_ - std::min(3 * batchSize_, held + (ready_.size() - pos_));
            size_t n = std::min({room, limit, batchSize_});
            if (n == 0) return;
            std::vector<Slot> batch;
            batch.reserve(n);
            while (batch.size() < n) {
                PyObject *item = PyIter_Next(src_.ptr());
                if (!item && !PyErr_Occurred()) {
                    exhausted_ = true;
                    break;
                }
                Slot slot;
                if (!item) {
                    // The input failed: that too is raised in its place, after the results
                    // before it.
                    py::error_already_set err;
                    slot.job.invalid = err.value();
                    batch.push_back(std::move(slot));
                    exhausted_ = true;
                    break;
                }
                py::object o = py::reinterpret_steal<py::object>(item);
                slot.job = makeJobOrInvalid(o, flags_);
                slot.job.describe = describe_;
                bool invalid = slot.job.kind == Kind::Invalid;
                batch.push_back(std::move(slot));
                if (invalid) {
                    exhausted_ = true;  // nothing after it is reached
                    break;
                }
            }
            pool_->publish(batch);
            if (exhausted_) pool_->close();
        }
    }

    // Stops the threads before the buffers they read are released, and releases what the
    // window still holds with the GIL held.
    void shutdown()
    {
        if (!pool_) return;
        {
            py::gil_scoped_release nogil;
            pool_->stop();
        }
        std::vector<Slot> rest;
        pool_->drain(rest);
        rest.clear();
        pool_.reset();
        ready_.clear();
        pos_ = 0;
        exhausted_ = true;
    }

    py::iterator src_;
    std::unique_ptr<Pool> pool_;
    size_t batchSize_;
    uint32_t flags_;
    bool describe_;
    std::vector<Slot> ready_;  // complete jobs taken from the pool, handed out from pos_
    size_t pos_ = 0;
    bool exhausted_ = false;
    bool busy_ = false;  // read and set with the GIL held
};

Many::Many(py::iterable sources, unsigned jobs, size_t batch, uint32_t flags, bool describe)
    : run_(std::make_unique<Run>(sources, jobs, batch, flags, describe))
{
}

Many::~Many() = default;

py::object Many::next() { return run_->next(); }

#ifdef VYFI_HAVE_LIBARCHIVE
py::tuple identifyMembers(const Job &job)
{
    std::vector<vyfi::ArchiveMember> listing(1);
    std::vector<Outcome> outs;
    {
        py::gil_scoped_release nogil;
        listing[0].path = job.kind == Kind::Path ? job.path : std::string(job.hasName ? job.path : "");
        listing[0].name = listing[0].path;
        vyfi::ArchiveLimits limits;
        vyfi::ArchiveRun run;
        vyfi::ArchiveSource src;
        int fd = -1;
        // The duplicate shares the caller's offset, which the reader moves: it is put back.
        off_t was = -1;
        if (job.kind == Kind::Path) fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
        else if (job.kind == Kind::Fd) {
            was = lseek(job.fd, 0, SEEK_CUR);
            fd = fcntl(job.fd, F_DUPFD_CLOEXEC, 0);
        }
        if (job.kind == Kind::Memory) {
            src.data = job.buffer->view.buf;
            src.size = size_t(job.buffer->view.len);
        } else {
            src.fd = fd;
        }
        if (job.kind == Kind::Memory || fd >= 0)
            vyfi::ReadArchive(src, limits, run, listing,
                              [&](size_t index, const vyfi::ArchiveMember &, uint32_t specType, const void *spec) {
                                  if (outs.size() <= index) outs.resize(index + 1);
                                  outs[index].r.size = sizeof(FIResult);
                                  outs[index].err = identifyBoth(specType, spec, IOOPEN_READ, outs[index]);
                              });
        if (fd >= 0) ::close(fd);
        if (was >= 0) lseek(job.fd, was, SEEK_SET);
    }
    py::list members;
    for (size_t i = 1; i < listing.size(); ++i) {
        const vyfi::ArchiveMember &m = listing[i];
        Outcome o;
        if (i < outs.size() && outs[i].r.size) o = outs[i];
        else o.r.id = FI_UNKNOWN;  // a link, or contents that could not be read: the notes say
        o.size = m.symlink || !m.haveSize ? -1 : (long long)m.size;
        Job label;
        label.label = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(m.path.data(), Py_ssize_t(m.path.size())));
        if (!label.label) throw py::error_already_set();
        py::list notes;
        if (m.symlink) notes.append(py::str("symbolic link to ") + py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(m.linkTarget.data(), Py_ssize_t(m.linkTarget.size()))));
        for (const std::string &n : m.notes) notes.append(py::str(n));
        members.append(py::make_tuple(makeResult(label, o), m.holder, m.depth, py::tuple(notes)));
    }
    py::list own;
    for (const std::string &n : listing[0].notes) own.append(py::str(n));
    return py::make_tuple(members, py::tuple(own));
}
#endif

}  // namespace vypy

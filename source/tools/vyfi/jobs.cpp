// -j 1 runs walk, identification, formatting and output in turn on one thread. With more jobs
// the walk runs on a thread of its own, N workers of the ordered pool identify and format, and
// the main thread writes the formatted records in input order. The pool's window bounds what
// is held, so memory stays flat however many names a list holds.
#include "jobs.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "options.h"
#include "ordered_pool.h"
#include "walk.h"

namespace vyfi {

namespace {

struct Work {
    Job job;
    std::string bytes;
};

// Jobs are handed to the pool in batches, so that the walk meets the workers once per batch
// and not once per file; the walk hands over what it has before it waits on a list.
constexpr size_t kBatch = 256;

// The members an archive's job found (-z), after its own record; formatted by the writer.
bool WriteMembers(Job &j, const Writer &write)
{
    static const std::string kUnformatted;
    for (Record &m : j.more)
        if (!write(std::move(m), kUnformatted)) return false;
    return true;
}

bool RunPool(const Options &o, const Formatter &format, const Writer &write)
{
    const size_t window = std::max<size_t>(4096, 64 * size_t(o.jobs));
    auto *pool = new vypool::OrderedPool<Work>(o.jobs, window, [&](Work &w) {
        IdentifyJob(o, w.job);
        // Under -z a record names its holder by number, known only in output order: the
        // writer formats those.
        if (!o.archives) format(w.job.rec, w.bytes);
    });
    std::thread producer([&o, pool] {
        std::vector<Work> batch;
        batch.reserve(kBatch);
        auto publish = [&] { return batch.empty() || pool->publish(batch); };
        Produce(
            o,
            [&](Job &&j) {
                batch.emplace_back(std::move(j));  // the job moves once, into its place
                return batch.size() < kBatch || publish();
            },
            publish);
        publish();
        pool->close();
    });
    std::vector<Work> ready;
    bool completed = true;
    while (completed && pool->take(ready)) {
        for (Work &w : ready) {
            if (!write(std::move(w.job.rec), w.bytes) || !WriteMembers(w.job, write)) {
                completed = false;
                break;
            }
        }
        ready.clear();
    }
    if (!completed) {
        // The walk may wait on a list that never ends: leave it, and the pool it publishes
        // to; the process ends soon.
        pool->stop();
        producer.detach();
        return false;
    }
    producer.join();
    delete pool;
    return true;
}

}  // namespace

bool RunJobs(const Options &o, const Formatter &format, const Writer &write)
{
    if (o.jobs > 1) return RunPool(o, format, write);
    std::string bytes;
    return Produce(
        o,
        [&](Job &&j) {
            IdentifyJob(o, j);
            bytes.clear();
            if (!o.archives) format(j.rec, bytes);
            return write(std::move(j.rec), bytes) && WriteMembers(j, write);
        },
        [] { return true; });
}

}  // namespace vyfi

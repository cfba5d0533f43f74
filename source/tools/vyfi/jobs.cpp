// -j 1 runs walk, identification and output in turn on one thread. With more jobs the walk
// runs on a thread of its own, N workers identify, and the main thread writes. They share one
// bounded window of jobs in input order: the walk waits while the window is full, workers
// take the oldest job nobody has taken, and the writer takes the oldest job once it is done,
// so memory stays flat however many names a list holds, and output order is input order.
#include "jobs.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "options.h"
#include "walk.h"

namespace vyfi {

namespace {

struct Slot {
    Job job;
    bool done = false;
};

class Pipeline {
public:
    Pipeline(const Options &o, const Writer &write) : o_(o), write_(write), cap_(std::max<size_t>(64, 16 * o.jobs)) {}

    bool run()
    {
        std::thread producer([this] { produceAll(); });
        std::vector<std::thread> workers;
        for (unsigned k = 0; k < o_.jobs; ++k) workers.emplace_back([this] { work(); });
        bool completed = writeAll();
        if (!completed) {
            // The walk may wait on a list that never ends: leave it; the process ends soon.
            producer.detach();
        } else {
            producer.join();
        }
        for (std::thread &t : workers) t.join();
        return completed;
    }

private:
    const Options &o_;
    const Writer &write_;
    const size_t cap_;
    std::mutex m_;
    std::condition_variable roomCv_, workCv_, doneCv_;
    std::deque<Slot> window_;   // front: the next record to write
    size_t taken_ = 0;          // slots of the window taken by workers, counted from the front
    bool producerDone_ = false, stop_ = false;

    void produceAll()
    {
        produce(o_, [this](Job &&j) {
            std::unique_lock lock(m_);
            roomCv_.wait(lock, [this] { return window_.size() < cap_ || stop_; });
            if (stop_) return false;
            window_.push_back(Slot{std::move(j), false});
            workCv_.notify_one();
            return true;
        });
        std::lock_guard lock(m_);
        producerDone_ = true;
        workCv_.notify_all();
        doneCv_.notify_all();
    }

    void work()
    {
        for (;;) {
            std::unique_lock lock(m_);
            workCv_.wait(lock, [this] { return taken_ < window_.size() || producerDone_ || stop_; });
            if (stop_ || taken_ == window_.size()) {
                if (stop_ || producerDone_) return;
                continue;
            }
            // A deque keeps its elements in place when others are added at the back or
            // removed at the front, and this slot is not removed before it is done.
            Slot &s = window_[taken_++];
            lock.unlock();
            identifyJob(o_, s.job);
            lock.lock();
            s.done = true;
            doneCv_.notify_all();
        }
    }

    bool writeAll()
    {
        for (;;) {
            std::unique_lock lock(m_);
            doneCv_.wait(lock, [this] { return (!window_.empty() && window_.front().done) || (producerDone_ && window_.empty()); });
            if (window_.empty()) return true;
            Record r = std::move(window_.front().job.rec);
            window_.pop_front();
            --taken_;
            roomCv_.notify_one();
            lock.unlock();
            if (!write_(std::move(r))) {
                lock.lock();
                stop_ = true;
                roomCv_.notify_all();
                workCv_.notify_all();
                return false;
            }
        }
    }
};

}  // namespace

bool runJobs(const Options &o, const Writer &write)
{
    if (o.jobs <= 1)
        return produce(o, [&](Job &&j) {
            identifyJob(o, j);
            return write(std::move(j.rec));
        });
    // Left alive when the run stops early: the walk's thread may still hold it (see run()).
    auto *p = new Pipeline(o, write);
    bool completed = p->run();
    if (completed) delete p;
    return completed;
}

}  // namespace vyfi

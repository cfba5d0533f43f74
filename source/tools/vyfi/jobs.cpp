// -j 1 runs walk, identification and output in turn on one thread. With more jobs the walk
// runs on a thread of its own, N workers identify, and the main thread writes. They share one
// bounded window of jobs in input order: the walk waits while the window is full, workers
// take the oldest job nobody has taken, and the writer takes the oldest job once it is done,
// so memory stays flat however many names a list holds, and output order is input order.
#include "jobs.h"

#include <algorithm>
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
    Pipeline(const Options &o, const Writer &write)
        : o_(o), write_(write), cap_(std::max<size_t>(256, 64 * size_t(o.jobs)))
    {
    }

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
    // Jobs are handed over in batches, so that the threads meet once per batch and not once
    // per file; the walk hands over what it has before it waits on a list.
    static constexpr size_t kBatch = 64;

    const Options &o_;
    const Writer &write_;
    const size_t cap_;
    std::mutex m_;
    std::condition_variable roomCv_, workCv_, doneCv_;
    std::deque<Slot> window_;   // front: the next record to write
    uint64_t front_ = 0;        // input number of the front slot
    size_t taken_ = 0;          // slots taken by workers, counted from the front
    unsigned idle_ = 0;         // workers waiting for work
    bool writerWaiting_ = false, producerWaiting_ = false;
    bool producerDone_ = false, stop_ = false;

    bool publish(std::vector<Job> &batch)
    {
        if (batch.empty()) return true;
        std::unique_lock lock(m_);
        producerWaiting_ = true;
        roomCv_.wait(lock, [&] { return window_.size() + batch.size() <= cap_ || stop_; });
        producerWaiting_ = false;
        if (stop_) return false;
        for (Job &j : batch) window_.push_back(Slot{std::move(j), false});
        batch.clear();
        if (idle_) workCv_.notify_all();
        return true;
    }

    void produceAll()
    {
        std::vector<Job> batch;
        produce(
            o_,
            [&](Job &&j) {
                batch.push_back(std::move(j));
                return batch.size() < kBatch || publish(batch);
            },
            [&] { return publish(batch); });
        publish(batch);
        std::lock_guard lock(m_);
        producerDone_ = true;
        workCv_.notify_all();
        doneCv_.notify_all();
    }

    void work()
    {
        std::vector<Slot *> mine;
        for (;;) {
            std::unique_lock lock(m_);
            ++idle_;
            workCv_.wait(lock, [this] { return taken_ < window_.size() || producerDone_ || stop_; });
            --idle_;
            if (stop_ || taken_ == window_.size()) return;  // stopped, or the walk is over and all is taken
            // A share of what waits, so that every worker has some; at least one.
            size_t waiting = window_.size() - taken_;
            size_t n = std::clamp<size_t>(waiting / (2 * o_.jobs), 1, kBatch);
            uint64_t first = front_ + taken_;
            // A deque keeps its elements in place when others are added at the back or
            // removed at the front, and these slots are not removed before they are done.
            mine.clear();
            for (size_t k = 0; k < n; ++k) mine.push_back(&window_[taken_ + k]);
            taken_ += n;
            lock.unlock();
            for (Slot *s : mine) identifyJob(o_, s->job);
            lock.lock();
            for (Slot *s : mine) s->done = true;
            if (first == front_ && writerWaiting_) doneCv_.notify_one();
        }
    }

    bool writeAll()
    {
        std::vector<Record> ready;
        for (;;) {
            {
                std::unique_lock lock(m_);
                writerWaiting_ = true;
                doneCv_.wait(lock, [this] {
                    return (!window_.empty() && window_.front().done) || (producerDone_ && window_.empty());
                });
                writerWaiting_ = false;
                if (window_.empty()) return true;
                while (!window_.empty() && window_.front().done) {
                    ready.push_back(std::move(window_.front().job.rec));
                    window_.pop_front();
                    ++front_;
                    --taken_;
                }
                if (producerWaiting_) roomCv_.notify_one();
            }
            for (Record &r : ready) {
                if (!write_(std::move(r))) {
                    std::lock_guard lock(m_);
                    stop_ = true;
                    roomCv_.notify_all();
                    workCv_.notify_all();
                    return false;
                }
            }
            ready.clear();
        }
    }
};

}  // namespace

bool runJobs(const Options &o, const Writer &write)
{
    if (o.jobs <= 1)
        return produce(
            o,
            [&](Job &&j) {
                identifyJob(o, j);
                return write(std::move(j.rec));
            },
            [] { return true; });
    // Left alive when the run stops early: the walk's thread may still hold it (see run()).
    auto *p = new Pipeline(o, write);
    bool completed = p->run();
    if (completed) delete p;
    return completed;
}

}  // namespace vyfi

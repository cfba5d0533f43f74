// An ordered worker pool: jobs go in at one end in input order, a fixed set of threads
// completes them in whatever order they finish, and they come out at the other end in input
// order.  The command-line tool and the Python module both run their identifications on it.
//
// The jobs live in one ring of slots (the window).  One producer fills it at the back, the
// workers claim runs of consecutive unclaimed slots, and one consumer empties it at the front
// as far as the slots are complete.  Memory is the window's, however many jobs pass through.
//
// The threads meet as seldom as the work allows: a producer publishes many jobs at once and
// waits only when the window is full, until a quarter of it is free again; a worker claims
// a share of what waits (up to kMaxClaim slots) under one lock and marks them all complete
// under one more; the consumer takes every complete slot at the front at once and is woken
// only by the worker whose run holds the front.  A run is marked complete as a whole, so the
// front is always the first slot of an unfinished run, and that run's worker is the one to
// wake the consumer.
#ifndef VYFI_ORDERED_POOL_H
#define VYFI_ORDERED_POOL_H

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <thread>
#include <vector>

namespace vypool {

template <class Job>
class OrderedPool {
public:
    // The most slots a worker claims at once: enough to meet the others rarely, few enough
    // that the last jobs of a short run still spread over every worker.
    static constexpr size_t kMaxClaim = 256;

    // work completes one job; it runs on the pool's threads, on a job no other thread
    // touches meanwhile.  window: the slots held at most (at least one per worker).
    OrderedPool(unsigned workers, size_t window, std::function<void(Job &)> work)
        : work_(std::move(work)), workers_(std::max(1u, workers)), window_(std::max<size_t>(window, workers_)),
          slots_(std::allocator<Slot>().allocate(window_))
    {
        threads_.reserve(workers_);
        for (unsigned k = 0; k < workers_; ++k) threads_.emplace_back([this] { run(); });
    }

    ~OrderedPool()
    {
        stop();
        for (size_t k = 0; k < built_; ++k) slots_[k].~Slot();
        std::allocator<Slot>().deallocate(slots_, window_);
    }

    OrderedPool(const OrderedPool &) = delete;
    OrderedPool &operator=(const OrderedPool &) = delete;

    size_t window() const { return window_; }

    // ---- the producer (one thread) ----

    // Free slots now, without waiting.
    size_t room()
    {
        std::lock_guard lock(m_);
        return window_ - size_t(tail_ - head_);
    }

    // Moves the jobs of batch into the window, in order, waiting for room as needed, and
    // clears batch.  False when the pool was stopped (the jobs not taken stay in batch).
    bool publish(std::vector<Job> &batch)
    {
        size_t done = 0;
        while (done < batch.size()) {
            std::unique_lock lock(m_);
            if (free() == 0) {
                // Wait for a quarter of the window (or what is left to publish), so that the
                // consumer wakes this thread once per many records, not once per record.
                need_ = std::min(batch.size() - done, std::max<size_t>(1, window_ / 4));
                roomCv_.wait(lock, [&] { return free() >= need_ || stopped_; });
                need_ = 0;
            }
            if (stopped_) {
                batch.erase(batch.begin(), batch.begin() + std::ptrdiff_t(done));
                return false;
            }
            size_t n = std::min(free(), batch.size() - done);
            for (size_t k = 0; k < n; ++k) {
                // A slot is made when the window first reaches it: a short run touches no
                // more of the window's memory than it uses.
                if (built_ < window_ && tail_ == built_) new (&slots_[built_++]) Slot();
                Slot &s = slot(tail_++);
                s.job = std::move(batch[done + k]);
                s.done = false;
            }
            done += n;
            if (idle_) workCv_.notify_all();
        }
        batch.clear();
        return true;
    }

    // No more jobs: the consumer's take() ends once the window is empty.
    void close()
    {
        std::lock_guard lock(m_);
        closed_ = true;
        workCv_.notify_all();
        doneCv_.notify_all();
    }

    // ---- the consumer (one thread) ----

    // Appends the complete jobs at the front of the window to out, in order, waiting for at
    // least one.  False when there are none and will be none (closed and empty, or stopped).
    bool take(std::vector<Job> &out)
    {
        std::unique_lock lock(m_);
        consumerWaiting_ = true;
        doneCv_.wait(lock, [this] { return (head_ < tail_ && slot(head_).done) || (closed_ && head_ == tail_) || stopped_; });
        consumerWaiting_ = false;
        if (stopped_) return false;
        size_t before = out.size();
        while (head_ < tail_ && slot(head_).done) out.push_back(std::move(slot(head_++).job));
        if (need_ && free() >= need_) roomCv_.notify_one();
        return out.size() > before;
    }

    // Takes one complete job, in order, waiting for it; false as take() is.
    bool takeOne(Job &out)
    {
        std::unique_lock lock(m_);
        consumerWaiting_ = true;
        doneCv_.wait(lock, [this] { return (head_ < tail_ && slot(head_).done) || (closed_ && head_ == tail_) || stopped_; });
        consumerWaiting_ = false;
        if (stopped_ || head_ == tail_) return false;
        out = std::move(slot(head_++).job);
        if (need_ && free() >= need_) roomCv_.notify_one();
        return true;
    }

    // Ends the run early: a producer waiting for room returns false, the workers finish the
    // jobs at hand and end, and they are joined here.  The jobs still in the window stay
    // there until the pool is destroyed (or drain() hands them out).
    void stop()
    {
        {
            std::lock_guard lock(m_);
            stopped_ = true;
            roomCv_.notify_all();
            workCv_.notify_all();
            doneCv_.notify_all();
        }
        for (std::thread &t : threads_)
            if (t.joinable()) t.join();
    }

    // After stop(): moves every job still in the window to out, so that the caller destroys
    // them where it must (the Python module, with the interpreter's lock held).
    void drain(std::vector<Job> &out)
    {
        std::lock_guard lock(m_);
        while (head_ < tail_) out.push_back(std::move(slot(head_++).job));
    }

private:
    struct Slot {
        Job job{};
        bool done = false;
    };

    Slot &slot(uint64_t i) { return slots_[size_t(i % window_)]; }
    size_t free() const { return window_ - size_t(tail_ - head_); }

    void run()
    {
        std::unique_lock lock(m_);
        for (;;) {
            ++idle_;
            workCv_.wait(lock, [this] { return claimed_ < tail_ || closed_ || stopped_; });
            --idle_;
            if (stopped_ || claimed_ == tail_) return;  // stopped, or closed with all claimed
            // A share of what waits, so that every worker has some; at least one.
            size_t waiting = size_t(tail_ - claimed_);
            size_t n = std::clamp<size_t>(waiting / (2 * size_t(workers_)), 1, kMaxClaim);
            uint64_t first = claimed_;
            claimed_ += n;
            lock.unlock();
            // Claimed slots are this thread's alone until they are marked complete: the
            // producer writes only free slots, the consumer reads only complete ones.
            for (uint64_t i = first; i < first + n; ++i) work_(slot(i).job);
            lock.lock();
            for (uint64_t i = first; i < first + n; ++i) slot(i).done = true;
            if (first == head_ && consumerWaiting_) doneCv_.notify_one();
        }
    }

    std::function<void(Job &)> work_;
    const unsigned workers_;
    const size_t window_;
    Slot *slots_;       // window_ of them, made as the window first reaches each (built_)
    size_t built_ = 0;
    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable roomCv_, workCv_, doneCv_;
    uint64_t head_ = 0, claimed_ = 0, tail_ = 0;  // input numbers: front, next to claim, next to publish
    size_t need_ = 0;                               // free slots the waiting producer wants
    unsigned idle_ = 0;                             // workers waiting for work
    bool consumerWaiting_ = false, closed_ = false, stopped_ = false;
};

}  // namespace vypool

#endif

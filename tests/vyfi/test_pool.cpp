// The ordered worker pool: whatever order the workers finish in, the consumer sees every job
// once, in input order; the window bounds what is held; a stop ends a run at any point.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ordered_pool.h"

namespace {

struct Item {
    uint64_t n = 0;
    uint64_t result = 0;
    unsigned spin = 0;  // work of uneven length, so that later jobs overtake earlier ones
};

uint64_t Mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    return x ^ (x >> 29);
}

void Work(Item &it)
{
    uint64_t x = it.n;
    for (unsigned k = 0; k < it.spin; ++k) x = Mix(x);
    it.result = Mix(it.n);
    if (it.spin % 7 == 0) std::this_thread::yield();
}

}  // namespace

TEST(OrderedPool, EveryJobComesOutOnceInInputOrder)
{
    struct Case {
        unsigned workers;
        size_t window, total, batch;
    };
    const Case cases[] = {
        {1, 1, 500, 1},     {2, 3, 2000, 7},     {4, 16, 5000, 64},
        {8, 4096, 20000, 256}, {15, 64, 20000, 1000},  // batches larger than the window
    };
    for (const Case &c : cases) {
        std::atomic<size_t> inFlight{0}, most{0};
        vypool::OrderedPool<Item> pool(c.workers, c.window, [&](Item &it) {
            size_t now = ++inFlight;
            for (size_t m = most; now > m && !most.compare_exchange_weak(m, now);) {}
            Work(it);
            --inFlight;
        });
        std::thread producer([&] {
            std::mt19937 rng(unsigned(c.total));
            std::vector<Item> batch;
            for (uint64_t n = 0; n < c.total; ++n) {
                batch.push_back(Item{n, 0, unsigned(rng() % 2000)});
                if (batch.size() == c.batch) {
                    ASSERT_TRUE(pool.publish(batch));
                }
            }
            ASSERT_TRUE(pool.publish(batch));
            pool.close();
        });
        std::vector<Item> got;
        uint64_t next = 0;
        while (pool.take(got)) {
            for (const Item &it : got) {
                ASSERT_EQ(it.n, next) << c.workers << " workers, window " << c.window;
                ASSERT_EQ(it.result, Mix(it.n));
                ++next;
            }
            got.clear();
        }
        producer.join();
        EXPECT_EQ(next, c.total) << c.workers << " workers, window " << c.window;
        EXPECT_LE(most.load(), c.workers);
    }
}

TEST(OrderedPool, WindowBoundsTheJobsHeldAhead)
{
    // The consumer takes nothing: the producer can put in a full window and no more.
    vypool::OrderedPool<Item> pool(3, 100, Work);
    std::atomic<size_t> published{0};
    std::thread producer([&] {
        for (int k = 0; k < 50; ++k) {
            std::vector<Item> batch(10);
            if (!pool.publish(batch)) return;
            published += 10;
        }
    });
    for (int k = 0; k < 200 && published < 100; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(published.load(), 100u);
    EXPECT_EQ(pool.room(), 0u);
    Item one;
    ASSERT_TRUE(pool.takeOne(one));
    EXPECT_EQ(one.n, 0u);
    pool.stop();  // the producer, waiting for a quarter of the window, is let go
    producer.join();
    EXPECT_LT(published.load(), 500u);
}

TEST(OrderedPool, StopEndsTheRunWithJobsStillInTheWindow)
{
    for (size_t stopAfter : {size_t(0), size_t(1), size_t(333)}) {
        std::atomic<bool> producerDone{false};
        auto pool = std::make_unique<vypool::OrderedPool<Item>>(4, 256, Work);
        std::thread producer([&] {
            std::vector<Item> batch;
            for (uint64_t n = 0;; ++n) {  // an endless input, as a list on a pipe may be
                batch.push_back(Item{n, 0, 50});
                if (batch.size() == 32 && !pool->publish(batch)) break;
            }
            producerDone = true;
        });
        std::vector<Item> got;
        size_t taken = 0;
        while (taken < stopAfter && pool->take(got)) {
            taken += got.size();
            got.clear();
        }
        pool->stop();
        producer.join();
        EXPECT_TRUE(producerDone);
        std::vector<Item> rest;
        pool->drain(rest);
        for (size_t k = 1; k < rest.size(); ++k) ASSERT_EQ(rest[k].n, rest[k - 1].n + 1);
        EXPECT_FALSE(pool->take(got));
    }
}

namespace {

// A job that counts the live objects of its kind.
struct Counted {
    static inline std::atomic<long> alive{0};
    uint64_t n = 0;
    Counted() { ++alive; }
    explicit Counted(uint64_t v) : n(v) { ++alive; }
    Counted(const Counted &c) : n(c.n) { ++alive; }
    Counted(Counted &&c) noexcept : n(c.n) { ++alive; }
    Counted &operator=(const Counted &) = default;
    Counted &operator=(Counted &&) = default;
    ~Counted() { --alive; }
};

}  // namespace

TEST(OrderedPool, ASlotIsMadeOnlyWhenTheWindowReachesIt)
{
    struct Case {
        size_t window, total;
    };
    // A short run, one that just fills the window, and one that goes round it several times.
    for (const Case &c : {Case{4096, 10}, Case{64, 64}, Case{100, 1000}}) {
        {
            vypool::OrderedPool<Counted> pool(3, c.window, [](Counted &j) { j.n *= 2; });
            std::vector<Counted> batch;
            for (uint64_t n = 0; n < c.total; ++n) batch.emplace_back(n);
            std::thread producer([&] {
                ASSERT_TRUE(pool.publish(batch));
                pool.close();
            });
            std::vector<Counted> got;
            uint64_t next = 0;
            while (pool.take(got)) {
                for (const Counted &j : got) ASSERT_EQ(j.n, 2 * next++);
                got.clear();
            }
            producer.join();
            EXPECT_EQ(next, c.total);
            // What remains alive is the slots the run reached, no more.
            EXPECT_EQ(Counted::alive.load(), long(std::min(c.window, c.total))) << c.window << " " << c.total;
        }
        EXPECT_EQ(Counted::alive.load(), 0) << c.window << " " << c.total;
    }
}

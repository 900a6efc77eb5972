// The slots of a job that several threads take one by one: one atomic word holds the job's
// generation, its number of slots and the next slot to take, so that a thread still busy
// with an old job can never take a slot of the next one.
#pragma once

#include "spice/precision.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace SPICE_NS {

class SlotClaim {
public:
    // Opens the next job of `slots` slots (at most 65535), the first `taken` of them already
    // in hand; returns its generation.
    uint64_t Open(int slots, int taken) {
        const uint64_t gen = (word_.load(std::memory_order_relaxed) >> 32) + 1;
        word_.store(gen << 32 | uint64_t(slots) << 16 | uint64_t(taken), std::memory_order_release);
        return gen;
    }

    // The latest job: its generation, and its number of slots through `slots`.
    uint64_t Latest(int* slots = nullptr) const {
        const uint64_t c = word_.load(std::memory_order_acquire);
        if (slots) *slots = int((c >> 16) & 0xffff);
        return c >> 32;
    }

    // Takes the next slot of job `gen`; false when it has none left (or is over).
    bool Take(uint64_t gen, int* slot) {
        uint64_t c = word_.load(std::memory_order_acquire);
        for (;;) {
            if ((c >> 32) != gen) return false;
            const int slots = int((c >> 16) & 0xffff), next = int(c & 0xffff);
            if (next >= slots) return false;
            if (word_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
                *slot = next;
                return true;
            }
        }
    }

    // Whether job `gen` has slots nobody has taken.
    bool Left(uint64_t gen) const {
        const uint64_t c = word_.load(std::memory_order_relaxed);
        return (c >> 32) == gen && (c & 0xffff) < ((c >> 16) & 0xffff);
    }

private:
    std::atomic<uint64_t> word_{0};
};

// The threads of a pool whose jobs are taken through a SlotClaim: started on demand, woken
// through one counter (they spin on it a while, then sleep on a condition variable), and
// joined by Stop. The pool's own loop returns once `stop_` is set.
class SlotWorkers {
public:
    void Stop() {
        short_ = false;
        if (threads_.empty()) return;
        stop_.store(true);
        wake_.fetch_add(1);
        WakeSleepers(-1);
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        stop_.store(false);
    }

protected:
    // Starts threads running loop() until there are `count`; a thread that the system will
    // not start leaves its share to the others (and no more are asked for until Stop).
    template <class Loop>
    void StartUpTo(int count, Loop loop) {
        try {
            while (int(threads_.size()) < count && !short_) threads_.emplace_back(loop);
        } catch (const std::system_error&) {
            short_ = true;
        }
    }

    // Wakes `count` workers asleep in Sleep (every one when count is negative), after wake_
    // has moved on. The sleepers are counted, so that a wake with nobody asleep takes no lock.
    void WakeSleepers(int count) {
        if (sleepers_.load() == 0) return;
        { std::lock_guard<std::mutex> hold(sleepLock_); }
        if (count < 0)
            sleepCv_.notify_all();
        else
            for (int i = 0; i < count; i++) sleepCv_.notify_one();
    }
    // Sleeps until wake_ is no longer `seen` or the pool stops. A waiter that counts itself
    // before it looks at wake_, and a waker that moves wake_ before it looks at the count, never
    // miss each other; a thread that starts only after Stop has moved wake_ sees the stop.
    void Sleep(uint32_t seen) {
        sleepers_.fetch_add(1);
        {
            std::unique_lock<std::mutex> hold(sleepLock_);
            sleepCv_.wait(hold, [&] { return wake_.load() != seen || stop_.load(); });
        }
        sleepers_.fetch_sub(1);
    }

    std::vector<std::thread> threads_;
    SlotClaim claim_;
    std::atomic<uint32_t> wake_{0};
    std::atomic<bool> stop_{false};

private:
    bool short_ = false;  // the system would not start another thread
    std::atomic<int> sleepers_{0};
    std::mutex sleepLock_;
    std::condition_variable sleepCv_;
};

}  // namespace SPICE_NS

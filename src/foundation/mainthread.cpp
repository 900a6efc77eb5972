/*
 * Passes work from any thread to the main thread through one locked queue. PerformOnMainThread
 * appends a call, signals and may sleep; DrainMainThreadCalls pops calls, runs them and marks them
 * done. One mutex guards the queue, the done flags and the main thread's id.
 */
#include "foundation/mainthread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One queued call; a waiting caller sleeps on its done flag.
struct Call {
    // Shared ownership keeps the entry alive for a waiting caller after the drain has popped it.
    std::function<void()> body;
    bool done = false;
};

std::mutex QueueMutex;
std::condition_variable QueueChanged;  // a call was queued or one finished
std::deque<std::shared_ptr<Call>> Queue;
std::atomic<void (*)()> WakeUp{nullptr};
std::thread::id MainThreadId;
std::once_flag MainThreadSet;

}  // namespace

void SetMainThread() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    MainThreadId = std::this_thread::get_id();
}

bool IsMainThread() {
    std::call_once(MainThreadSet, [] {
        std::lock_guard<std::mutex> lock(QueueMutex);
        // An id left by an earlier SetMainThread is kept.
        if (MainThreadId == std::thread::id()) MainThreadId = std::this_thread::get_id();
    });
    std::lock_guard<std::mutex> lock(QueueMutex);
    return MainThreadId == std::this_thread::get_id();
}

void PerformOnMainThread(std::function<void()> call, bool wait) {
    if (wait && IsMainThread()) {
        // Runs ahead of calls still queued.
        call();
        return;
    }
    auto entry = std::make_shared<Call>();
    entry->body = std::move(call);
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        Queue.push_back(entry);
    }
    // Wakes all sleepers, since callers awaiting their done flag share this condition with a main
    // thread awaiting work.
    QueueChanged.notify_all();
    if (void (*wake)() = WakeUp.load()) wake();
    if (!wait) return;
    std::unique_lock<std::mutex> lock(QueueMutex);
    // The flag is tested under the lock first, so a call that finished before this point is not
    // missed.
    QueueChanged.wait(lock, [&] { return entry->done; });
}

int DrainMainThreadCalls() {
    int ran = 0;
    for (;;) {
        std::shared_ptr<Call> entry;
        {
            std::lock_guard<std::mutex> lock(QueueMutex);
            if (Queue.empty()) return ran;
            entry = Queue.front();
            Queue.pop_front();
        }
        // The lock is not held while the body runs, so a body may queue further calls.
        auto finish = [&] {
            {
                std::lock_guard<std::mutex> lock(QueueMutex);
                entry->done = true;
            }
            QueueChanged.notify_all();
        };
        try {
            entry->body();
        } catch (...) {
            finish();  // a waiting caller must not wait for ever
            // The exception reaches the drain's caller, and later calls stay queued for the next
            // drain.
            throw;
        }
        finish();
        ran++;
    }
}

bool WaitForMainThreadCall(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(QueueMutex);
    return QueueChanged.wait_for(lock, timeout, [] { return !Queue.empty(); });
}

void SetMainThreadWakeUp(void (*wakeUp)()) { WakeUp.store(wakeUp); }

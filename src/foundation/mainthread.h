// Calls performed on the main thread.
//
// Other threads (the simulation thread above all) hand work for the main thread to a queue;
// the main thread drains it: the windowed program whenever its event loop is woken, a test or
// a program without windows by calling DrainMainThreadCalls itself. A caller may wait until
// its call has run. Nothing here knows of any window.
#pragma once

#include <chrono>
#include <functional>

// Makes the calling thread the main thread (start-up does it; the first caller otherwise).
void SetMainThread();
bool IsMainThread();

// Queues call for the main thread. With wait the caller blocks until the call has run; on the
// main thread itself a waited call runs at once (a queue it waits on would never drain).
void PerformOnMainThread(std::function<void()> call, bool wait);

// Runs the calls queued so far, in order, and the calls they queue in turn; returns how many
// ran. Main thread only.
int DrainMainThreadCalls();

// Waits up to timeout for a queued call (returns at once when one is queued); true when there
// is one. For a main thread without an event loop.
bool WaitForMainThreadCall(std::chrono::milliseconds timeout);

// Installed by the windowed program: called (on the queuing thread) after every queued call,
// so that the event loop wakes up and drains the queue.
void SetMainThreadWakeUp(void (*wakeUp)());

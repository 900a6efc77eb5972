#include "spice/shared/run/message.h"

#include "spice/shared/run/runflags.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::atomic<MessageReceiver> Receiver{nullptr};
std::mutex StampMutex;
}  // namespace

void SetMessageReceiver(MessageReceiver receiver) { Receiver.store(receiver); }

MessageReceiver GetMessageReceiver() { return Receiver.load(); }

LRESULT SendMessage(void* window, int code, WPARAM wparam, LPARAM lparam) {
    if (!window) return 0;
    MessageReceiver receiver = Receiver.load();
    if (!receiver) return 0;
    // The viewer lowers the counter when the mouse button is released.
    while (GUIpause.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    LRESULT answer = receiver(code, wparam, lparam);
    if (code == kMsgMarchInit) NumberPoints.store(uint64_t(answer));
    return answer;
}

bool LockMutex() {
    // A flush holds the lock for microseconds: spin on the processor first. Giving the
    // processor away (or sleeping) on a busy machine can cost a whole time slice, so after
    // the spin the lock is waited for in the kernel.
    for (int i = 0; i < 64; i++) {
        if (StampMutex.try_lock()) return true;
        if (CancelSpiceRun.load()) return false;
        CpuRelax();
    }
    if (CancelSpiceRun.load()) return false;
    StampMutex.lock();
    return true;
}

void UnLockMutex() { StampMutex.unlock(); }

// Threads of this process, counted from /proc/self/task.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// How long a count waits for a thread's entry to come or go: an exiting thread leaves the
// list only once the kernel has run its exit, which takes its time on a loaded machine.
inline constexpr std::chrono::seconds kTaskWait{10};

inline int TaskCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int count = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') count++;
    closedir(dir);
    return count;
}

// The count to compare with later: taken after one thread has come and gone, so that helper
// threads a runtime starts with the first thread (a sanitizer's, for one) are counted in it.
// The joined thread itself stays listed for a moment after the join returns, so the count
// waits (kTaskWait at most) until its entry is gone.
inline int TaskCountBaseline() {
    pid_t tid = 0;
    std::thread([&tid] { tid = pid_t(syscall(SYS_gettid)); }).join();
    const std::string entry = "/proc/self/task/" + std::to_string(tid);
    const auto deadline = std::chrono::steady_clock::now() + kTaskWait;
    while (access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TaskCount();
}

// The task count once it equals the expected one, or the last count seen when kTaskWait
// passes first: a joined thread stays listed for a moment after the join returns.
inline int WaitForTaskCount(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + kTaskWait;
    int count = TaskCount();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = TaskCount();
    }
    return count;
}

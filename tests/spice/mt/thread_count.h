// Threads of this process, counted from /proc/self/task.
#pragma once

#include <dirent.h>

#include <thread>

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
inline int TaskCountBaseline() {
    std::thread([] {}).join();
    return TaskCount();
}

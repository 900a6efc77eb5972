#include "foundation/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

FILE* fopenRewrite(const char* path, const char* mode) {
    struct stat st {};
    const bool replaces = path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    FILE* first = std::fopen(path, mode);
    if (!first || !replaces || !mode || mode[0] != 'w') return first;

    char again[64];
    std::snprintf(again, sizeof again, "/proc/self/fd/%d", fileno(first));
    // The same access, without the truncation (fdopen never truncates).
    const int fd = open(again, (std::strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CLOEXEC);
    if (fd < 0) return first;
    FILE* second = fdopen(fd, mode);
    if (!second) {
        close(fd);
        return first;
    }
    std::fclose(first);
    return second;
}

// Environment expansion, file opening with '~', temporary names and the run's clock.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/miscutil.h"

// ---- Environment ------------------------------------------------------------------------------

namespace {

constexpr int kEnvBuffer = 1024;
// A value that refers to itself (A=${A}) would be expanded for ever; past this many
// expansions the text is returned unexpanded.
constexpr int kMaxExpansions = 64;

inline bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One expansion step: replaces the first complete reference of text into out. Returns false
// when there is nothing to expand or the reference cannot be expanded.
bool ExpandOnce(const char* text, char* out) {
    const char* s = text;
    while (*s) {
        if (*s == '\\') {
            // A backslash hides the next character; "\\" hides the one after both.
            s += s[1] == '\\' ? (s[2] ? 3 : 2) : (s[1] ? 2 : 1);
            continue;
        }
        if (*s != '$') {
            ++s;
            continue;
        }
        if (!s[1]) return false;  // a '$' at the end is kept
        std::string name;
        const char* rest;
        if (s[1] == '{') {
            const char* close = strchr(s + 2, '}');
            if (!close) return false;
            name.assign(s + 2, close);
            rest = close + 1;
        } else {
            const char* e = s + 1;
            while (IsNameChar(*e)) ++e;
            if (!*e) return false;  // a name that runs to the end is not expanded
            name.assign(s + 1, e);
            rest = e;
        }
        const char* value = getenv(name.c_str());
        if (!value) return false;
        size_t lv = strlen(value);
        if (lv > 1022) return false;
        size_t before = static_cast<size_t>(s - text);
        size_t lr = strlen(rest);
        if (before + lv + lr > 1021) return false;
        memcpy(out, text, before);
        memcpy(out + before, value, lv);
        memcpy(out + before + lv, rest, lr + 1);
        return true;
    }
    return false;
}

}  // namespace

const char* evalEnvironment(const char* text) {
    if (!text) return nullptr;
    // Results alternate between two buffers so that a result stays valid until the
    // next-but-one call; the expansion itself works in local buffers, so a result passed back
    // in is safe.
    static thread_local char results[2][kEnvBuffer];
    static thread_local int which = 0;
    char work[2][kEnvBuffer];
    const char* cur = text;
    int w = 0;
    int expansions = 0;
    while (ExpandOnce(cur, work[w])) {
        if (++expansions > kMaxExpansions) return text;
        cur = work[w];
        w ^= 1;
    }
    if (cur == text) return text;
    which ^= 1;
    strcpy(results[which], cur);
    return results[which];
}

namespace {

// The path with environment variables, then a leading "~/" or "~name", expanded.
std::string ExpandedPath(const char* path) {
    std::string p = evalEnvironment(path);
    if (!p.empty() && p[0] == '~') {
        const char* home = getenv("HOME");
        if (home && *home) {
            if (p.size() == 1 || p[1] == '/') {
                p = std::string(home) + p.substr(1);
            } else {
                // ~name: a sibling of the home directory.
                std::string h = home;
                while (h.size() > 1 && h.back() == '/') h.pop_back();
                size_t slash = h.rfind('/');
                std::string parent = slash == std::string::npos ? std::string() : h.substr(0, slash + 1);
                p = parent + p.substr(1);
            }
        }
    }
    return p;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The folder of a path, as written ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string OpenedPath(const char* path, bool making) {
    if (!path) return "";
    const std::string written = path;
    const std::string expanded = ExpandedPath(path);
    if (expanded == written) return written;
    // A name that holds a '$' or begins with '~' of its own (a folder called "cash$HOME")
    // is meant as written when it is there.
    if (Exists(written)) return written;
    if (making && !Exists(expanded) && Exists(FolderOf(written)) &&
        !Exists(FolderOf(expanded)))
        return written;
    return expanded;
}

FILE* efopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    const bool making = mode[0] == 'w' || mode[0] == 'a';
    return fopen(OpenedPath(path, making).c_str(), mode);
}

FILE* efopenRegular(const char* path, const char* mode, bool* notRegular) {
    if (notRegular) *notRegular = false;
    if (!path || !mode || mode[0] != 'r' || std::strchr(mode, '+')) {
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK: a FIFO without a writer cannot hang the open; the flag goes once the file
    // is known to be regular.
    int fd = open(OpenedPath(path, false).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (notRegular) *notRegular = true;
        errno = EINVAL;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

// ---- Temporary names --------------------------------------------------------------------------

namespace {

std::atomic<int> TempnameCounter{0};

// The directory AppleTempName uses, without trailing '/' (a lone "/" kept).
std::string TempDirectory(const char* directory) {
    std::string d;
    if (directory && *directory && DirectoryExists(directory))
        d = directory;
    else if (DirectoryExists("/var/tmp"))
        d = "/var/tmp";
    else
        d = "/tmp";
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

// mkstemp in dir; the descriptor (or -1) is returned and the path written to out (1024 bytes).
int MakeTemp(const std::string& dir, const char* pfx, char* out) {
    const char* p = pfx && *pfx ? pfx : "tmp";
    const char* sep = dir == "/" ? "" : "/";
    int n = snprintf(out, 1024, "%s%s%sXXXXXXXXXXX", dir.c_str(), sep, p);
    if (n < 0 || n >= 1024) return -1;
    return mkstemp(out);
}

int MakeTempWithFallback(const char* directory, const char* pfx, char* out) {
    std::string dir = TempDirectory(directory);
    int fd = MakeTemp(dir, pfx, out);
    if (fd < 0 && dir != "/tmp") fd = MakeTemp("/tmp", pfx, out);
    if (fd < 0) out[0] = 0;
    return fd;
}

}  // namespace

char* AppleTempName(const char* directory, const char* pfx) {
    // Made by each thread's first use, so that threads that never ask hold none of it.
    static thread_local std::unique_ptr<char[][1024]> buffers;
    static thread_local int next = 0;
    if (!buffers) buffers.reset(new char[16][1024]);
    char* out = buffers[next];
    next = (next + 1) & 15;
    int fd = MakeTempWithFallback(directory, pfx, out);
    // The file stays: it reserves the name until the caller overwrites or deletes it.
    if (fd >= 0) close(fd);
    return out;
}

FILE* TempFileOpen(const char* directory, const char* pfx, char* pathOut) {
    char path[1024];
    int fd = MakeTempWithFallback(directory, pfx, path);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        close(fd);
        unlink(path);
        return nullptr;
    }
    if (pathOut) strcpy(pathOut, path);
    return f;
}

char* Tempname(const char* directory, const char* pfx) {
    static thread_local char buffer[1040];
    if (!directory || !DirectoryExists(directory)) return AppleTempName(nullptr, pfx);
    // Joined apart, so that the caller's last PathConcatenate result stays intact.
    std::string stem = JoinPath(directory, pfx && *pfx ? pfx : "tmp", nullptr);
    if (stem.size() > 1000) return AppleTempName(nullptr, pfx);
    // Bounded so that a directory we may not write to cannot spin here.
    for (int tries = 0; tries < 100000; ++tries) {
        int n = ++TempnameCounter;
        snprintf(buffer, sizeof buffer, "%s%d", stem.c_str(), n);
        int fd = open(buffer, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            close(fd);
            return buffer;
        }
        if (errno != EEXIST) break;
    }
    return AppleTempName(nullptr, pfx);
}

bool PatternExists(const char*) { return false; }

// ---- Time -------------------------------------------------------------------------------------

timeb timebegin;

void TimeNow(timeb* t) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    t->time = ts.tv_sec;
    t->millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
}

const char* datestring() {
    static thread_local char buffer[64];
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    if (!asctime_r(&local, buffer)) {
        buffer[0] = 0;
        return buffer;
    }
    size_t n = strlen(buffer);
    while (n && (buffer[n - 1] == ' ' || (buffer[n - 1] >= '\t' && buffer[n - 1] <= '\r'))) --n;
    buffer[n] = 0;
    return buffer;
}

void timediff(const timeb* later, const timeb* earlier, int* secs, int* msecs) {
    int s = static_cast<int>(later->time - earlier->time);
    int ms = int(later->millitm) - int(earlier->millitm);
    if (ms < 0) {
        ms += 1000;
        --s;
    }
    *secs = s;
    *msecs = ms;
}

double seconds() {
    timeb now;
    TimeNow(&now);
    int s, ms;
    timediff(&now, &timebegin, &s, &ms);
    return ms * 0.001 + s;
}

double AbsSeconds() {
    timeb now;
    TimeNow(&now);
    return now.millitm * 0.001 + double(now.time);
}

void AdjustBeginTime(int secs, int msecs) {
    int ms = int(timebegin.millitm) + msecs;
    timebegin.time += secs;
    // A field of exactly 1000 stays; timediff borrows correctly from it.
    if (ms > 1000) {
        ms -= 1000;
        timebegin.time += 1;
    }
    timebegin.millitm = static_cast<unsigned short>(ms);
}

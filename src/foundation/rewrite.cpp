#include "foundation/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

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

namespace {

// An older file written over. `end` is the length the file has for the stream (what a
// truncated file would hold), `disk` its length on disk; bytes past `end` are the old file's.
struct Overwrite {
    int fd = -1;
    off64_t pos = 0;
    off64_t end = 0;
    off64_t disk = 0;
    FILE* fp = nullptr;
};

// The open streams, for TruncateStream (a stream does not give its cookie back).
std::mutex openLock;
std::vector<Overwrite*> openStreams;

Overwrite* Find(FILE* fp) {
    std::lock_guard<std::mutex> hold(openLock);
    for (Overwrite* o : openStreams)
        if (o->fp == fp) return o;
    return nullptr;
}

bool WriteAll(int fd, const char* data, size_t size, off64_t at, size_t* done) {
    *done = 0;
    while (*done < size) {
        const ssize_t n = pwrite(fd, data + *done, size - *done, at + off64_t(*done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        *done += size_t(n);
    }
    return true;
}

// Old bytes in [from, to) become zeros, as a truncated file reads where nothing was written.
bool Zero(Overwrite* o, off64_t from, off64_t to) {
    to = std::min(to, o->disk);
    if (from >= to) return true;
    if (fallocate(o->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, to - from) == 0)
        return true;
    static const char zeros[65536] = {};
    while (from < to) {
        const size_t n = size_t(std::min<off64_t>(to - from, off64_t(sizeof zeros)));
        size_t done;
        if (!WriteAll(o->fd, zeros, n, from, &done)) return false;
        from += off64_t(n);
    }
    return true;
}

// A write that ends inside a page of old bytes is carried on with zeros to the page's end:
// the kernel would otherwise read that page from the disk to keep the old bytes past the
// write (when it is not cached), and those bytes are past the stream's end anyway.
constexpr off64_t kPage = 4096;
const char kZeroPage[kPage] = {};

ssize_t OverwriteWrite(void* cookie, const char* data, size_t size) {
    Overwrite* o = static_cast<Overwrite*>(cookie);
    if (o->pos > o->end && !Zero(o, o->end, o->pos)) return -1;
    const off64_t last = o->pos + off64_t(size);
    size_t pad = 0;
    if (last > o->end && last < o->disk)
        pad = size_t(std::min((last + kPage - 1) / kPage * kPage, o->disk) - last);
    size_t done = 0;
    bool whole = true;
    if (pad) {
        // One write for both, so that the last page is written whole.
        iovec parts[2] = {{const_cast<char*>(data), size}, {const_cast<char*>(kZeroPage), pad}};
        ssize_t n;
        do n = pwritev(o->fd, parts, 2, o->pos);
        while (n < 0 && errno == EINTR);
        whole = n > 0;
        if (whole) done = std::min(size_t(n), size);
    }
    if (whole && done < size) {
        size_t more = 0;
        whole = WriteAll(o->fd, data + done, size - done, o->pos + off64_t(done), &more);
        done += more;
    }
    o->pos += off64_t(done);
    o->end = std::max(o->end, o->pos);
    o->disk = std::max(o->disk, o->pos);
    // Nothing written: the stream's error, with the write's errno.
    if (!whole && done == 0) return -1;
    return ssize_t(done);
}

ssize_t OverwriteRead(void* cookie, char* data, size_t size) {
    Overwrite* o = static_cast<Overwrite*>(cookie);
    if (o->pos >= o->end) return 0;
    size = size_t(std::min<off64_t>(off64_t(size), o->end - o->pos));
    ssize_t n;
    do n = pread(o->fd, data, size, o->pos);
    while (n < 0 && errno == EINTR);
    if (n > 0) o->pos += n;
    return n;
}

int OverwriteSeek(void* cookie, off64_t* offset, int whence) {
    Overwrite* o = static_cast<Overwrite*>(cookie);
    off64_t base;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = o->pos; break;
        case SEEK_END: base = o->end; break;
        default: errno = EINVAL; return -1;
    }
    if (*offset < -base) {
        errno = EINVAL;
        return -1;
    }
    o->pos = base + *offset;
    *offset = o->pos;
    return 0;
}

// The cut at the stream's end; then the descriptor is closed.
int OverwriteClose(void* cookie) {
    Overwrite* o = static_cast<Overwrite*>(cookie);
    {
        std::lock_guard<std::mutex> hold(openLock);
        openStreams.erase(std::find(openStreams.begin(), openStreams.end(), o));
    }
    int result = 0;
    if (o->disk != o->end && ftruncate(o->fd, o->end) != 0) result = -1;
    if (close(o->fd) != 0) result = -1;
    delete o;
    return result;
}

}  // namespace

FILE* fopenOverwrite(const char* path, const char* mode) {
    // The modes that truncate and nothing else ('x' and the like go to fopen as they are).
    const bool writeOnly = mode && (!std::strcmp(mode, "w") || !std::strcmp(mode, "wb"));
    const bool update = mode && (!std::strcmp(mode, "w+") || !std::strcmp(mode, "wb+") ||
                                 !std::strcmp(mode, "w+b"));
    struct stat st {};
    // Checked before opening: opening a FIFO for writing would wait for a reader.
    if (!path || (!writeOnly && !update) || stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size == 0)
        return fopenRewrite(path, mode);
    const int fd = open(path, (update ? O_RDWR : O_WRONLY) | O_CLOEXEC);
    if (fd < 0) return fopenRewrite(path, mode);  // the same failure, from fopen
    // The file may have changed between the two looks.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        close(fd);
        return fopenRewrite(path, mode);
    }
    Overwrite* o = new Overwrite;
    o->fd = fd;
    o->disk = st.st_size;
    const cookie_io_functions_t io = {update ? OverwriteRead : nullptr, OverwriteWrite,
                                      OverwriteSeek, OverwriteClose};
    FILE* fp = fopencookie(o, update ? "w+" : "w", io);
    if (!fp) {
        close(fd);
        delete o;
        return fopenRewrite(path, mode);
    }
    o->fp = fp;
    std::lock_guard<std::mutex> hold(openLock);
    openStreams.push_back(o);
    return fp;
}

bool TruncateStream(FILE* fp, int64_t end) {
    if (!fp || end < 0) return false;
    // A failed write leaves the stream's buffer empty: the cut is made all the same.
    const bool flushed = std::fflush(fp) == 0;
    if (fileno(fp) >= 0) return ftruncate(fileno(fp), off_t(end)) == 0 && flushed;
    Overwrite* o = Find(fp);
    if (!o) {
        errno = EBADF;
        return false;
    }
    flockfile(fp);
    // Old bytes that the cut brings back into the file read as zeros, as a file grown by a
    // cut does.
    bool done = end <= o->end || Zero(o, o->end, end);
    if (done && end != o->disk) {
        done = ftruncate(o->fd, off_t(end)) == 0;
        if (done) o->disk = end;
    }
    if (done) o->end = end;
    funlockfile(fp);
    return done && flushed;
}

int StreamDescriptor(FILE* fp) {
    if (!fp || std::fflush(fp) != 0) return -1;
    if (fileno(fp) >= 0) return fileno(fp);
    const Overwrite* o = Find(fp);
    return o ? o->fd : -1;
}

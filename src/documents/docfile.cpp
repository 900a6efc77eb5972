/*
 * Reads and saves whole files with POSIX calls, turning each failure into a sentence for the user.
 * Reading first passes CheckDocumentFile, which also supplies the buffer size. Both save functions
 * write a temporary file next to the target and rename it over the old one; they differ when that
 * is not possible, where WriteDocumentFile may overwrite in place and ReplaceFileSafely gives up.
 */
#include "documents/docfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The error number is a parameter because close and unlink may change errno before the message is
// built.
std::string Reason(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + strerror(err);
}

// Writes all bytes to fd; false on any failure.
bool WriteAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left) {
        // A write may accept only part of the bytes: if 60 of 100 go out, the next round sends the
        // other 40. After a failure errno still holds the cause for the caller.
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

std::string CheckDocumentFile(const std::string& path, uint64_t* size) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Reason("Could not open", path, errno);
    if (S_ISDIR(st.st_mode)) return "\"" + path + "\" is a folder, not a file.";
    // Pipes and devices have no meaningful size, and opening one could block.
    if (!S_ISREG(st.st_mode)) return "\"" + path + "\" is not a regular file.";
    if (access(path.c_str(), R_OK) != 0) return Reason("Could not read", path, errno);
    if (uint64_t(st.st_size) > kMaxDocumentBytes) {
        char buf[128];
        snprintf(buf, sizeof buf, " is too large to open as text (%llu MB; at most %llu MB).",
                 (unsigned long long)(st.st_size >> 20),
                 (unsigned long long)(kMaxDocumentBytes >> 20));
        return "The file \"" + path + "\"" + buf;
    }
    // A null size is allowed; on failure nothing is stored.
    if (size) *size = uint64_t(st.st_size);
    return "";
}

ReadStatus ReadDocumentFile(const std::string& path, bool text, std::string* bytes,
                            std::string* error) {
    bytes->clear();
    struct stat st;
    // Tested ahead of the general check, which would report a missing file as an error.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return ReadStatus::kMissing;
    uint64_t size = 0;
    *error = CheckDocumentFile(path, &size);
    if (!error->empty()) return ReadStatus::kFailed;
    if (size == 0) return ReadStatus::kEmpty;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = Reason("Could not read", path, errno);
        return ReadStatus::kFailed;
    }
    // The size comes from the earlier stat, so bytes appended since then are not read, and a file
    // that shrank is cut to what arrived.
    bytes->resize(size_t(size));
    size_t got = 0;
    while (got < bytes->size()) {
        ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = Reason("Could not read", path, errno);
            close(fd);
            bytes->clear();
            return ReadStatus::kFailed;
        }
        if (n == 0) break;  // the file shrank while it was read
        got += size_t(n);
    }
    close(fd);
    bytes->resize(got);
    if (got == 0) return ReadStatus::kEmpty;
    if (text && memchr(bytes->data(), 0, bytes->size())) {
        bytes->clear();
        *error = "The file \"" + path + "\" holds binary data and cannot be opened as text.";
        return ReadStatus::kFailed;
    }
    return ReadStatus::kOk;
}

std::string WriteDocumentFile(const std::string& path, const std::string& bytes) {
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return "\"" + path + "\" is a folder.";

    // A new file beside the old one takes its place once it is whole. A symbolic link is
    // written through in place, so that the link stays.
    struct stat lst;
    // The stat above follows a link to its target; only lstat sees the link itself.
    const bool link = lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (!link) {
        // The same folder means the same file system, which rename needs in order to swap the
        // files in one step.
        std::string temp = path + ".saving-XXXXXX";
        int fd = mkstemp(temp.data());
        if (fd >= 0) {
            bool ok = WriteAll(fd, bytes);
            // mkstemp creates the file with access for its owner only, so the old file's mode, or
            // 0644 for a new one, is set explicitly.
            ok = fchmod(fd, exists ? (st.st_mode & 07777) : 0644) == 0 && ok;
            // Flushed before the rename, so that the name does not come to point at data that
            // never reached the disk.
            ok = fsync(fd) == 0 && ok;
            int err = errno;
            ok = close(fd) == 0 && ok;
            if (ok && rename(temp.c_str(), path.c_str()) == 0) return "";
            if (!ok) err = errno ? errno : err;
            else err = errno;
            unlink(temp.c_str());
            return Reason("Could not save", path, err);
        }
        // Only a refusal to create files here leads on to writing in place. On other errors, such
        // as a full disk, the function stops while the old contents are still there.
        if (errno != EACCES && errno != EROFS && errno != EPERM)
            return Reason("Could not save", path, errno);
    }

    // O_TRUNC empties the file at once, so from here on a failed write costs the old contents.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && exists) {
        chmod(path.c_str(), 0644);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) return Reason("Could not save", path, errno);
    bool ok = WriteAll(fd, bytes);
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (!ok) return Reason("Could not save", path, err ? err : errno);
    return "";
}

std::string ReplaceFileSafely(const std::string& path, const std::string& bytes) {
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return "\"" + path + "\" is a folder.";
    // The mode bits, not access(): a privileged user may write anything, and a file its owner
    // marked read-only is still not to be overwritten behind their back.
    if (exists && (!(st.st_mode & S_IWUSR) || access(path.c_str(), W_OK) != 0))
        return "\"" + path + "\" is read-only: it was not saved. Save it under another name, "
               "or make it writable first.";
    std::string temp = path + ".saving-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return Reason("Could not save", path, errno);
    // Cleared so that err stays 0 until a step sets it; EIO stands in at the end if no cause was
    // recorded.
    errno = 0;
    bool ok = WriteAll(fd, bytes);
    int err = errno;
    // Each step runs only if the ones before it worked, which keeps the first error. The close
    // always runs, to release the descriptor, but its error counts only if nothing failed earlier.
    if (ok && fchmod(fd, exists ? (st.st_mode & 07777) : 0644) != 0) ok = false, err = errno;
    if (ok && fsync(fd) != 0) ok = false, err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (ok) return "";
    unlink(temp.c_str());
    return Reason("Could not save", path, err ? err : EIO);
}

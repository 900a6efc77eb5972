// Reading and writing the files of text documents, with the checks that keep bad input from
// reaching a window: folders, unreadable files, binary data and files too large to edit are
// refused with a message; a save never leaves a half-written file in place of the old one.
#pragma once

#include <cstdint>
#include <string>

// The largest text a document window opens (32 MB).
constexpr uint64_t kMaxDocumentBytes = 32ull << 20;

// Files larger than this are read off the main thread.
constexpr uint64_t kLargeDocumentBytes = 1ull << 20;

enum class ReadStatus { kOk, kEmpty, kMissing, kFailed };

// Checks the path before it is read: not a regular file, unreadable, too large. "" when it may
// be read; *size is then its size.
std::string CheckDocumentFile(const std::string& path, uint64_t* size);

// Reads the whole file as bytes. kEmpty for an empty file, kMissing for one that does not
// exist; kFailed with *error for
// a folder, an unreadable file, one over kMaxDocumentBytes, or one that holds NUL bytes
// (binary data) when text is asked for.
ReadStatus ReadDocumentFile(const std::string& path, bool text, std::string* bytes,
                            std::string* error);

// Writes bytes to path: into a new file beside it that then takes its place (keeping the old
// file's permissions), or, when the folder takes no new file, over the file itself; a file
// that cannot be opened for writing gets mode 0644 and one more try. "" on success, else the
// reason; the old file is untouched unless it was written over in place.
std::string WriteDocumentFile(const std::string& path, const std::string& bytes);

// Replaces path with bytes for a document that must never be half-written: the bytes go to a
// new file beside it (every write checked, then flushed to the disk) which is renamed into
// place; any failure removes the new file and leaves the old one whole. An existing file
// without write permission for its owner is refused ("... is read-only ..."), not made
// writable. "" on success, else the reason.
std::string ReplaceFileSafely(const std::string& path, const std::string& bytes);

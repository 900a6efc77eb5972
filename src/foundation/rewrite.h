// Opening a file that a program writes anew on every run.
#pragma once

#include <cstdint>
#include <cstdio>

// fopen with a mode that truncates ("w", "wb", "w+", "wb+"). When the file replaces an older
// one with content, the stream returned is a second opening of the same file, made after the
// truncation: ext4 then writes the whole new file out when the first opening closes (it
// forces the data of a file truncated to nothing ahead of the truncation, on that file's next
// close), and that close comes while the file is still empty, not when the writer closes a
// file of hundreds of megabytes. The file, its links and its permissions are those fopen
// gives; when the second opening fails the first is returned.
FILE* fopenRewrite(const char* path, const char* mode);

// The same open for a file that no other reader looks at while it is written. An older
// regular file with content is not truncated (which frees all its pages on the spot, tens of
// milliseconds for a file of hundreds of megabytes): the stream writes over its bytes and
// behaves as a stream on the truncated file would (reads, seeks from the end and the end
// itself stop at what the stream wrote, a gap left by a seek reads as zeros), and its close
// cuts the file there. A closed file thus holds exactly what fopenRewrite's stream leaves,
// in the same file with the same links and permissions; until the close the bytes past the
// written ones are the old file's (or zeros, to the end of the last page written). Anything
// else (a new or empty file, a device, a FIFO, a mode that does not truncate) gets
// fopenRewrite. Such a stream has no descriptor (fileno gives -1): cut it with
// TruncateStream.
FILE* fopenOverwrite(const char* path, const char* mode);

// Writes out the stream's buffer and cuts its file at `end` bytes, for any stream on a regular
// file (fopenOverwrite's as well); a failing write does not stop the cut. False when the
// write or the cut fails.
bool TruncateStream(FILE* fp, int64_t end);

// The descriptor under a stream (fopenOverwrite's as well), once its buffer is written out;
// -1 when it has none or the write fails. Reads through it see what the stream wrote; writes
// through it must stay within the bytes the stream has written, whose end they do not move.
int StreamDescriptor(FILE* fp);

// Opening a file that a program writes anew on every run.
#pragma once

#include <cstdio>

// fopen with a mode that truncates ("w", "wb", "w+", "wb+"). When the file replaces an older
// one with content, the stream returned is a second opening of the same file, made after the
// truncation: ext4 then writes the whole new file out when the first opening closes (it
// forces the data of a file truncated to nothing ahead of the truncation, on that file's next
// close), and that close comes while the file is still empty, not when the writer closes a
// file of hundreds of megabytes. The file, its links and its permissions are those fopen
// gives; when the second opening fails the first is returned.
FILE* fopenRewrite(const char* path, const char* mode);

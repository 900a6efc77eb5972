// Whole-file gzip compression and uncompression.
//
// Each returns null on success, else an allocated message that the caller frees.
#pragma once

// Directory for temporary files; null or empty: the system's temporary directory.
extern char* TempFileDirectory;

// Compresses source into the gzip file destination.
char* FileCompress(const char* source, const char* destination);
// Uncompresses the gzip file source into destination (a plain file passes through unchanged).
char* FileUncompress(const char* source, const char* destination);
// Uncompresses the file in place, through a temporary file.
char* FileUncompress(const char* path);

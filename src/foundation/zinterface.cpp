// Whole-file gzip compression over zlib's gz file functions.
#include "foundation/zinterface.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>
#include <zlib.h>

#include "foundation/miscutil.h"
#include "foundation/missinglink.h"

char* TempFileDirectory = nullptr;

namespace {

// Data moves in pieces of this many bytes: a source of 40000 bytes passes through FileCompress as
// 16384, 16384 and 7232. The size must fit the int counts that the gz functions return.
constexpr int kBlock = 16384;

char* Message(const char* format, const char* path) {
    std::string s = format;
    size_t at = s.find("%s");
    // Only the first "%s" is replaced, so a "%s" inside the path itself stays as it is. A null
    // path becomes empty text.
    if (at != std::string::npos) s.replace(at, 2, path ? path : "");
    return copy(s.c_str());
}

// Uncompresses one open gzip stream into an open plain stream and closes both. Null or the
// message.
char* UncompressStreams(gzFile in, FILE* out) {
    char buffer[kBlock];
    char* error = nullptr;
    for (;;) {
        int n = gzread(in, buffer, sizeof buffer);
        if (n < 0) {
            int code;
            // The text from gzerror belongs to the stream, so it is copied before gzclose releases
            // it.
            error = copy(gzerror(in, &code));
            break;
        }
        if (n == 0) break;
        if (fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            error = copy("uncompress(): failed fwrite");
            break;
        }
    }
    // Both streams are closed whatever happened above, and the first failure is the one reported.
    // fclose writes out what is still buffered, so a full disk may show up only here.
    bool outClosed = fclose(out) == 0;
    bool inClosed = gzclose(in) == Z_OK;
    if (!error && !outClosed) error = copy("uncompress(): failed fwrite");
    if (!error && !inClosed) error = copy("uncompress(): failed close");
    return error;
}

}  // namespace

char* FileCompress(const char* source, const char* destination) {
    FILE* in = fopen(source, "rb");
    if (!in) return Message("Could not open compression input file: \"%s\"", source);
    gzFile out = gzopen(destination, "wb");
    if (!out) {
        fclose(in);
        return Message("Could not open compression output file: \"%s\"", destination);
    }
    char buffer[kBlock];
    char* error = nullptr;
    for (;;) {
        size_t n = fread(buffer, 1, sizeof buffer, in);
        // Tested before the count, because a read error can also give 0 bytes and would otherwise
        // pass for the end of the file.
        if (ferror(in)) {
            error = copy("Trouble reading in compression data.");
            break;
        }
        if (n == 0) break;
        if (gzwrite(out, buffer, static_cast<unsigned>(n)) != static_cast<int>(n)) {
            int code;
            error = copy(gzerror(out, &code));
            break;
        }
    }
    fclose(in);
    // gzclose compresses the pending data and writes the gzip trailer, so the output is complete
    // only once it has succeeded.
    if (gzclose(out) != Z_OK && !error) error = copy("failed close");
    return error;
}

char* FileUncompress(const char* source, const char* destination) {
    gzFile in = gzopen(source, "rb");
    if (!in) return Message("Could not open uncompression input file: \"%s\"", source);
    FILE* out = fopen(destination, "wb");
    if (!out) {
        gzclose(in);
        return Message("Could not open uncompression output file: \"%s\"", destination);
    }
    return UncompressStreams(in, out);
}

char* FileUncompress(const char* path) {
    // The temporary file is created and opened in one step (mkstemp), never by name first.
    char tmp[1024];
    FILE* out = TempFileOpen(TempFileDirectory, "tmp", tmp);
    if (!out) return Message("Could not open uncompression output file: \"%s\"", "tmp");
    if (cieq(tmp, path)) {
        fclose(out);
        return copy("duplicate tmp file names.");
    }
    gzFile in = gzopen(path, "rb");
    if (!in) {
        fclose(out);
        unlink(tmp);
        return Message("Could not open uncompression input file: \"%s\"", path);
    }
    // This closes the temporary file, so its bytes are all written before the copy reads them by
    // name. When uncompressing fails, the copy is skipped and the file at path keeps its contents.
    char* error = UncompressStreams(in, out);
    if (!error && !CopyFileUtility(tmp, path))
        error = Message("Trouble uncompressing file: \"%s\"\n    Disk full?  Permission problem?", path);
    unlink(tmp);
    return error;
}

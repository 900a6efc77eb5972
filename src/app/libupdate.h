// The model-library update: keeps the user's libraries (symbols, subcircuits, model and
// component databases) and the test-jig examples in step with the maker's release manifest.
//
// Everything is fetched below "/fieldsyncXVII" of the update server: the manifest
// "release.log.gz", then every listed file that differs from the user's copy (or from the
// installation's copy when that is writable). Work files live in "update/" of the user's
// library folder. A download is written to the buffer file, decompressed there and checked
// against the manifest's length and four checksums; only then is it moved into place, so a
// failed or cancelled update never leaves a half-written library file. Manifest paths must
// stay below "./lib/" or "./examples/jigs" and inside the user's folders: a path with "..", an
// absolute path or one that a symbolic link leads out of the folders is refused.
#pragma once

#include "cmpdb/modeldb.h"
#include "settings/updateservers.h"  // ModelUpdateServer

#include <cstdint>
#include <string>

// One line of the manifest.
struct ManifestLine {
    uint32_t length = 0;      // bytes
    uint32_t compressed = 0;  // non-zero: the server holds the file gzip'd under name + ".gz"
    uint32_t sums[4] = {};    // CRC pair, XOR fold, rotating sum, CRC-32
    uint32_t number = 0;      // read, not used
    std::string path;         // "./..." with every '\' turned into '/'
};

// A hexadecimal field: digits read until another character; an 'x' or 'X' before the first
// non-zero digit is skipped.
uint32_t ReadHexField(const char* text);
// False for a line to skip (empty, '#', or fewer than eight fields).
bool ParseManifestLine(const char* line, ManifestLine* out);

// The four checksums of a file, read in blocks of 8191 bytes, into sums; returns the length.
// *opened is false (and everything 0) when the file cannot be read.
uint32_t CheckSum(const char* path, uint32_t sums[4], bool* opened = nullptr);
// The file cannot be read, or its length or a checksum differs from the line.
bool NeedToUpdateFile(const char* path, const ManifestLine& line);
// An HTML "Not Found" error page.
bool Is404(const char* path);
// The first four bytes are a gzip header (1F 8B 08, flags below 32).
bool GoodGzipHeader(const char* path);
// The installation folder can be written: a file "testfile" can be made (or removed) there.
bool HaveAppWritePermission();

// Decompresses a gzip file in place (a plain file passes through) through a temporary
// sibling; the result may not exceed maxBytes. "" on success, else the message.
std::string GunzipInPlace(const char* path, uint64_t maxBytes);

// Seconds the final success message stays before the status line is cleared (3).
extern int ModelUpdateFinalPause;
// Time limits of each download, seconds.
extern long ModelUpdateConnectSeconds, ModelUpdateStallSeconds, ModelUpdateTotalSeconds;

// Where the update reports: the settings panel's status line and busy state.
class UpdateReporter {
public:
    virtual ~UpdateReporter() = default;
    virtual void Status(const char* text) {}
    virtual void Busy(bool busy) {}
};

// Runs the whole update on the calling thread; returns the last status text shown (empty
// after a success, whose "Models successfully updated." is cleared after the pause).
std::string RunModelUpdate(UpdateReporter* reporter);

// The text model databases (.bjt, .dio, .jft, .mos) merge with MergeBJTdataBaseFiles and its
// twins (cmpdb/modeldb.h).
// The binary component databases (.cap, .ind, .bead, .res) merge with MergeCAPdataBaseFiles,
// MergeINDdataBaseFiles and MergeRESdataBaseFiles (cmpdb/compserv.h).

/*
 * Brings the user's library and example files, and the program folder's copies where that folder
 * is writable, into line with a downloaded manifest. RunModelUpdate makes one Update object, whose
 * Run fetches and unpacks the manifest and passes its lines to HandleLine until one fails.
 * HandleLine downloads a file only when its length or checksums differ, unpacks it in one shared
 * buffer file, and checks it against the same manifest line before copying or merging it. Messages
 * go to the reporter, and last_ keeps the latest one as the result.
 */
#include "app/libupdate.h"

#include "app/download.h"
#include "cmpdb/compserv.h"
#include "foundation/miscutil.h"
#include "foundation/missinglink.h"
#include "settings/folders.h"

#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Seconds the success message stays up before it is cleared; zero or less skips the wait.
int ModelUpdateFinalPause = 3;
long ModelUpdateConnectSeconds = 30, ModelUpdateStallSeconds = 60, ModelUpdateTotalSeconds = 1800;

namespace {

// The manifest and its decompressed text may not pass these sizes.
constexpr uint64_t kMaxManifestBytes = 64ull << 20;
// Bounds the unpacked text separately, because a small gzip file can expand to many times its
// size.
constexpr uint64_t kMaxManifestText = 512ull << 20;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    // Longer text is cut to 4095 characters.
    char buffer[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// ---- Checksums ------------------------------------------------------------------------------

constexpr uint16_t kLowNibble[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0,
                                     0x0280, 0xC241, 0xC601, 0x06C0, 0x0780, 0xC741,
                                     0x0500, 0xC5C1, 0xC481, 0x0440};
constexpr uint16_t kHighNibble[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00,
                                      0x2800, 0xE401, 0xA001, 0x6C00, 0x7800, 0xB401,
                                      0x5000, 0x9C01, 0x8801, 0x4600};

// Two 16-entry tables do the work of one with 256 entries: the value for t is the XOR of the
// values for its low and high four bits. For t = 0x12 that is 0xC181 ^ 0xCC01 = 0x0D80. Starting
// from 0, the result stays within 16 bits.
inline uint32_t CrcByte(uint32_t crc, unsigned char b) {
    unsigned t = (crc ^ b) & 0xFF;
    return (crc >> 8) ^ (kLowNibble[t & 15] ^ kHighNibble[t >> 4]);
}

uint32_t FoxCheckSum(const unsigned char* block, size_t n) {
    uint32_t x = 0;
    size_t words = n / 4;
    for (size_t i = 0; i < words; i++) {
        const unsigned char* w = block + 4 * i;
        // Building the word byte by byte, lowest first, gives the same sum on machines of either
        // byte order.
        x ^= uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
    }
    // The one to three bytes left over are sign-extended before the XOR: 0x80 enters as
    // 0xFFFFFF80. An unsigned conversion would change the sum and no longer match the manifest.
    for (size_t i = 4 * words; i < n; i++) x ^= uint32_t(int32_t(int8_t(block[i])));
    // The signed type makes the shifts below copy the top bit downwards, which is part of the
    // sum's definition.
    int32_t s = int32_t(x);
    return x ^ uint32_t(s >> 8) ^ uint32_t(s >> 16) ^ uint32_t(s >> 24);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return ciprefix(prefix, text.c_str());
}

// ---- Safe paths -----------------------------------------------------------------------------

// The path stays relative and has no ".." component.
bool HarmlessRelative(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    // With <= the component after a trailing slash is examined too; it is empty, and start may
    // legally equal the size there.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Compares whole components, so "lib/.." is refused while "lib/a..b" passes.
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return path.find('\0') == std::string::npos;
}

// target, with every symbolic link resolved, lies inside root (resolved likewise).
bool StaysInside(const std::string& root, const std::string& target) {
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist yet, as is the case for a file
    // about to be installed for the first time.
    fs::path r = fs::weakly_canonical(root, ec);
    if (ec) return false;
    fs::path t = fs::weakly_canonical(target, ec);
    if (ec) return false;
    auto rs = r.string(), ts = t.string();
    while (rs.size() > 1 && rs.back() == '/') rs.pop_back();
    // The slash after the root keeps a sibling with the same beginning out: for root "/u/lib",
    // "/u/library/x" is refused. The root itself is refused as well.
    return ts.size() > rs.size() && ts.compare(0, rs.size(), rs) == 0 && ts[rs.size()] == '/';
}

// Copies source to destination through a temporary sibling, renamed over the destination once
// complete (a link at the destination is replaced, never followed). Missing folders are made.
bool InstallFile(const std::string& source, const std::string& destination) {
    std::error_code ec;
    fs::path dest(destination);
    // The error code is not examined here; when the folder could not be made, the copy below fails
    // and reports it.
    fs::create_directories(dest.parent_path(), ec);
    // A sibling lies in the same folder as the destination, so the rename replaces the file in one
    // step instead of crossing file systems.
    std::string temp = destination + ".corvena-new";
    // Clears what an interrupted run may have left, including a link, which is removed itself and
    // not followed.
    fs::remove(temp, ec);
    if (!CopyFileUtility(source.c_str(), temp.c_str())) {
        fs::remove(temp, ec);
        return false;
    }
    if (rename(temp.c_str(), destination.c_str()) != 0) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// The bytes of an address path that need no escape stay; every other byte (a blank, '%',
// '#', '?', bytes from 128 on) becomes %XX.
std::string PercentEncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // The test of c comes first because strchr also finds the terminating zero, which would
        // let a zero byte through unescaped. "a b#1.lib" becomes "a%20b%231.lib".
        if (std::isalnum(c) || (c && std::strchr("/-._~!$&'()*+,;=:@", c))) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The result points into path, so it is valid only while that string lives unchanged. It includes
// the dot, and a dot in a folder name does not count: "lib/a.b/c" gives "".
const char* Extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.c_str() + dot;
}

// ---- The run --------------------------------------------------------------------------------

class Update {
public:
    // The reporter is not owned and may be null; it must outlive the run.
    explicit Update(UpdateReporter* reporter) : reporter_(reporter) {}
    // Returns the last message posted, which is empty after a complete success.
    std::string Run();

private:
    void Post(const std::string& text) {
        last_ = text;
        if (reporter_) reporter_->Status(text.c_str());
        if (AuthorRelease) printf("%s\n", text.c_str());
    }
    // Ends the update with a message.
    std::string Fail(const std::string& text) {
        // Also clears the busy state, so a caller must return afterwards without doing so again.
        Post(text);
        if (reporter_) reporter_->Busy(false);
        return last_;
    }
    // Reads the global settings afresh for each download.
    DownloadLimits Limits(uint64_t maxBytes) const {
        DownloadLimits l;
        l.maxBytes = maxBytes;
        l.connectSeconds = ModelUpdateConnectSeconds;
        l.stallSeconds = ModelUpdateStallSeconds;
        l.totalSeconds = ModelUpdateTotalSeconds;
        l.otherHosts = UpdateFollowRedirectsToOtherHosts;
        return l;
    }
    // The user copy's root and path of a manifest path ("" when the path has none).
    bool UserCopy(const ManifestLine& line, std::string* root, std::string* path) const;
    std::string HandleLine(const ManifestLine& line, int* inARow, bool* failed);

    UpdateReporter* reporter_;
    std::string last_;
    // File names are appended to updateDir_ directly, so it has to end in a slash. buffer_ is the
    // one file that every listed download passes through.
    std::string updateDir_, buffer_, manifest_;
    // Found out once per run, before the first manifest line is handled.
    bool appWritable_ = false;
};

bool Update::UserCopy(const ManifestLine& line, std::string* root, std::string* path) const {
    // Drops the leading "./" but keeps the folder name: "./lib/cmp/a.dio" becomes "lib/cmp/a.dio"
    // below the user's library folder. The path must have at least two characters, which the
    // prefix test in Run ensures.
    const std::string rest = line.path.substr(2);
    if (StartsWithNoCase(line.path, "./examples/")) {
        *root = UsrDocumentsDirectory.str();
    } else if (StartsWithNoCase(line.path, "./lib/")) {
        *root = UserLibraryDirectory.str();
    } else {
        return false;
    }
    if (root->empty()) return false;
    *path = JoinPath(root->c_str(), rest.c_str(), nullptr);
    return true;
}

// Refuses a bad path before anything is read or fetched, then decides separately whether the
// program folder's copy and the user's copy are out of date; one download serves both. Returns ""
// when the file is current or installed. On failure it sets *failed, and the message has already
// been posted.
std::string Update::HandleLine(const ManifestLine& line, int* inARow, bool* failed) {
    *failed = false;
    const std::string& p = line.path;
    if (!HarmlessRelative(p.substr(2))) {
        *failed = true;
        return Fail(Printf("Refused the manifest path %s: it leaves the library folders.",
                           p.c_str()));
    }
    std::string userRoot, userPath;
    if (!UserCopy(line, &userRoot, &userPath) || userPath.size() >= kPathBuffer) {
        *failed = true;
        return Fail(Printf("Refused the manifest path %s: it is too long.", p.c_str()));
    }
    if (!StaysInside(userRoot, userPath)) {
        *failed = true;
        return Fail(Printf("Refused the manifest path %s: a link leads out of %s.", p.c_str(),
                           userRoot.c_str()));
    }
    std::string bundlePath;
    bool needBundle = false;
    if (appWritable_ && m_TopDir[0]) {
        bundlePath = JoinPath(m_TopDir, p.substr(2).c_str(), nullptr);
        // A program folder path that leads outside is merely left alone, whereas the same finding
        // for the user's copy ends the update. The containment test comes first, so such a file is
        // not even read.
        needBundle = StaysInside(m_TopDir, bundlePath) && NeedToUpdateFile(bundlePath.c_str(), line);
    }
    bool needUser = NeedToUpdateFile(userPath.c_str(), line);
    // Resets the counter that thins out the "Checking" messages. Each download moves it from 0 up
    // to 5 and then back to 0, and Run posts the message only at 0, so a long series of downloads
    // shows it for one file in six.
    if (!needBundle && !needUser) {
        *inARow = 0;
        return std::string();
    }
    *inARow = *inARow > 4 ? 0 : *inARow + 1;

    const std::string& base = ModelUpdateServer;
    size_t scheme = base.find("://");
    std::string prefix = scheme == std::string::npos ? std::string() : base.substr(0, scheme + 3);
    // The ".." and the "./" at the start of p join into ".../", so the message shows the scheme
    // and the path but leaves out the server.
    Post("Downloading " + prefix + ".." + p);

    // For failures once the buffer file exists: removes it, so that no partial or rejected
    // download stays behind.
    auto failBuffer = [&](const std::string& text) {
        unlink(buffer_.c_str());
        *failed = true;
        return Fail(text);
    };
    FILE* out = fopen(buffer_.c_str(), "wb");
    if (!out) {
        *failed = true;
        return Fail(Printf("Trouble writing local file: %s", buffer_.c_str()));
    }
    // The manifest path may hold blanks and other bytes an address cannot: percent-encoded.
    std::string url = base + "/fieldsyncXVII" +
                      PercentEncodePath(p.substr(1) + (line.compressed ? ".gz" : ""));
    // A gzip'd file may be slightly longer than its content; a plain one exactly its length.
    const uint64_t gzipBound = uint64_t(line.length) + line.length / 8 + 65536;
    // A plain file may not exceed its listed length. For a compressed one listed with 8000 bytes
    // the bound is 8000 + 1000 + 65536 = 74536.
    uint64_t limit = line.compressed ? gzipBound : uint64_t(line.length);
    // A limit of 0 would mean no limit at all, so a listed length of 0 is passed as 1.
    DownloadResult got = DownloadToFile(url, out, Limits(limit ? limit : 1));
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
    bool closed = fclose(out) == 0;
    if (got.writeFailed || !closed)
        return failBuffer(Printf("Trouble writing downloaded file %s", p.c_str()));
    // Error pages are exempt from the length test below, so that they are reported with the size
    // received.
    const bool errorPage = got.httpStatus >= 400;
    // A body longer than the manifest allows is not the listed file.
    if (!errorPage && (!got.transferred || got.tooLarge))
        return failBuffer(Printf("Error downloading %s", p.c_str()));
    // The size is what the server sent, also of an error page longer than the file may be.
    if (errorPage || got.bytes == 0 || Is404(buffer_.c_str()))
        return failBuffer(Printf("Trouble downloading update file %s size=%ld", p.c_str(),
                                 long(got.received)));

    if (line.compressed) {
        // The first pass always runs; the second runs only if its output again begins with a gzip
        // header, as with a file compressed twice.
        for (int pass = 0; pass < 2; pass++) {
            const bool again = pass == 1;
            if (again && !GoodGzipHeader(buffer_.c_str())) break;
            // Each stage may give what it can hold: the first one the inner gzip stream of a
            // file compressed twice (no longer than a download of the file may be), the last
            // one the listed length; a once-compressed file longer than listed fails the check
            // below.
            const uint64_t cap = !again && line.length < gzipBound ? gzipBound : line.length;
            std::string error = GunzipInPlace(buffer_.c_str(), cap);
            // Compressed once: the one stage is the last, held to the listed length.
            if (error.empty() && !again && !GoodGzipHeader(buffer_.c_str())) {
                // The first pass was allowed up to gzipBound, since its output might have been
                // another gzip stream. It turned out to be the final content, so the listed length
                // is enforced now.
                std::error_code ec;
                if (fs::file_size(buffer_, ec) > line.length && !ec)
                    error = Printf("The uncompressed file \"%s\" is longer than %llu bytes.",
                                   buffer_.c_str(), (unsigned long long)line.length);
            }
            if (!error.empty()) {
                if (AuthorRelease)
                    printf("trouble uncompressing %s from %s\n   msg=%s\n", p.c_str(),
                           buffer_.c_str(), error.c_str());
                return failBuffer(error);
            }
        }
    }
    // Nothing is moved into place unless it is the file the manifest lists.
    if (NeedToUpdateFile(buffer_.c_str(), line))
        return failBuffer(Printf("Checksum mismatch in the downloaded file %s", p.c_str()));

    // When the user's copy fails afterwards, this one stays. A later run with the same manifest
    // finds it current and handles only the user's copy.
    if (needBundle && !InstallFile(buffer_, bundlePath))
        return failBuffer(Printf("Trouble moving file %s", p.c_str()));
    if (needUser) {
        const char* ext = Extension(p);
        typedef int (*Merge)(const char*, const char*, const char*);
        Merge merge = nullptr;
        const char* userDb = nullptr;
        // Component databases go through a merge with the user's database instead of replacing it;
        // other files keep merge null and are copied. If the merged result differs from the listed
        // file, its checksums differ too, and the next run downloads and merges it again.
        if (StartsWithNoCase(p, "./lib/")) {
            if (cieq(ext, ".dio")) merge = MergeDiodeDataBaseFiles, userDb = m_DioLib;
            else if (cieq(ext, ".mos")) merge = MergeMosfetDataBaseFiles, userDb = m_MosLib;
            else if (cieq(ext, ".bjt")) merge = MergeBJTdataBaseFiles, userDb = m_BjtLib;
            else if (cieq(ext, ".jft")) merge = MergeJEFTdataBaseFiles, userDb = m_JfetLib;
            else if (cieq(ext, ".cap")) merge = MergeCAPdataBaseFiles, userDb = m_CapLib;
            else if (cieq(ext, ".ind")) merge = MergeINDdataBaseFiles, userDb = m_IndLib;
            else if (cieq(ext, ".bead")) merge = MergeINDdataBaseFiles, userDb = m_BeadLib;
            else if (cieq(ext, ".res")) merge = MergeRESdataBaseFiles, userDb = m_ResLib;
        }
        if (StartsWithNoCase(p, "./examples/")) {
            if (!InstallFile(buffer_, userPath))
                return failBuffer(Printf("Error copying moving file %s to usr location.", p.c_str()));
        } else if (merge) {
            // Merged into a sibling first, renamed over the user's copy when complete.
            std::string temp = userPath + ".corvena-merge";
            std::error_code ec;
            fs::create_directories(fs::path(userPath).parent_path(), ec);
            // The rename runs only after a successful merge, so the user's copy is untouched until
            // the new one is complete.
            bool ok = merge(temp.c_str(), buffer_.c_str(), userDb) &&
                      rename(temp.c_str(), userPath.c_str()) == 0;
            if (!ok) {
                unlink(temp.c_str());
                return failBuffer(Printf("Error merging database %s with usr location.", p.c_str()));
            }
        } else if (!InstallFile(buffer_, userPath)) {
            return failBuffer(Printf("Error copying file %s to usr location.", p.c_str()));
        }
    }
    // The buffer file stays; the next download truncates it, and Run removes it after the last
    // line.
    return std::string();
}

std::string Update::Run() {
    if (reporter_) reporter_->Busy(true);
    if (!UserLibraryDirectory.m_len) return Fail("Trouble creating update/");
    updateDir_ = JoinPath(UserLibraryDirectory.str(), "update/", nullptr);
    TryToMakeDirectoryIfNotPresent(updateDir_.c_str(), nullptr);
    manifest_ = updateDir_ + "release.log";
    buffer_ = updateDir_ + "tmp.download.file";
    // The compressed manifest is stored under the name of the unpacked one, and GunzipInPlace
    // later replaces it with the text.
    FILE* out = fopen(manifest_.c_str(), "wb");
    if (!out) return Fail(Printf("Trouble creating %s", manifest_.c_str()));

    const std::string url = ModelUpdateServer + "/fieldsyncXVII/release.log.gz";
    Post("Downloading " + url);
    DownloadResult got = DownloadToFile(url, out, Limits(kMaxManifestBytes));
    bool closed = fclose(out) == 0;
    // Tested before the transfer's outcome, so that local disk trouble is not reported as a
    // download error.
    if (got.writeFailed || !closed) {
        unlink(manifest_.c_str());
        return Fail("Trouble writing release.log file.");
    }
    if (!got.transferred) {
        unlink(manifest_.c_str());
        return Fail("Error downloading release.log.gz");
    }
    // Is404 catches an error page that the server sent with a success status.
    if (got.httpStatus >= 400 || got.bytes == 0 || Is404(manifest_.c_str())) {
        unlink(manifest_.c_str());
        return Fail("Trouble downloading release.log file.");
    }
    std::string error = GunzipInPlace(manifest_.c_str(), kMaxManifestText);
    if (!error.empty()) {
        if (AuthorRelease) printf("%s: %s\n", manifest_.c_str(), error.c_str());
        unlink(manifest_.c_str());
        return Fail(error);
    }
    FILE* in = fopen(manifest_.c_str(), "rb");
    if (!in) {
        if (reporter_) reporter_->Busy(false);
        return last_;
    }
    // Tests by writing to the folder, so it is done once and not for every line.
    appWritable_ = HaveAppWritePermission();

    int inARow = 0;
    std::string lineText;
    bool failed = false;
    auto handle = [&](const std::string& raw) {
        ManifestLine line;
        if (!ParseManifestLine(raw.c_str(), &line)) return;
        if (inARow == 0) Post("Checking " + line.path);
        // Lines outside these folders are skipped without ending the update. The test also
        // guarantees what HandleLine relies on: a path that begins with "./" and belongs to one of
        // the two user folders.
        if (!StartsWithNoCase(line.path, "./examples/jigs") && !StartsWithNoCase(line.path, "./lib/")) {
            Post("Skipped " + line.path + ": only files below ./lib/ and ./examples/jigs are updated.");
            return;
        }
        HandleLine(line, &inARow, &failed);
    };
    int c;
    // c is an int so that EOF stays distinct from byte 255. Testing failed first stops the reading
    // at the first line that could not be handled.
    while (!failed && (c = fgetc(in)) != EOF) {
        if (c == '\n') {
            handle(lineText);
            lineText.clear();
        } else {
            lineText += char(c);
        }
    }
    // Handles a last line that has no newline at its end.
    if (!failed && !lineText.empty()) handle(lineText);
    fclose(in);
    // Fail has already posted the message and cleared the busy state. The manifest stays in the
    // update folder, where the next run overwrites it.
    if (failed) return last_;

    unlink(buffer_.c_str());
    unlink(manifest_.c_str());
    unlink((updateDir_ + "CorvenaIV.dmg").c_str());
    // Succeeds only on an empty folder, so anything else stored there is kept.
    rmdir(updateDir_.c_str());
    Post("Models successfully updated.");
    // Blocks the calling thread while the success message stays visible.
    if (ModelUpdateFinalPause > 0) std::this_thread::sleep_for(std::chrono::seconds(ModelUpdateFinalPause));
    // Clears the status and makes the returned text empty, the sign of success.
    Post("");
    if (reporter_) reporter_->Busy(false);
    return last_;
}

}  // namespace

// Stops at the first character that does not fit; null or empty text gives 0. An x is skipped
// while all digits so far are zero, so "0x1F" gives 31 but "1x2" gives 1. Beyond eight significant
// digits only the low 32 bits remain.
uint32_t ReadHexField(const char* text) {
    uint32_t value = 0;
    bool nonZero = false;
    for (const char* p = text ? text : ""; *p; p++) {
        int c = static_cast<unsigned char>(*p), digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if ((c == 'x' || c == 'X') && !nonZero) continue;
        else break;
        if (digit) nonZero = true;
        value = value * 16 + uint32_t(digit);
    }
    return value;
}

// Takes seven blank-separated fields and then the path: length, compressed flag, four hexadecimal
// sums, a number. Returns false, leaving *out untouched, for a blank line, a comment, or a line
// with too few fields. A non-numeric decimal field reads as 0.
bool ParseManifestLine(const char* text, ManifestLine* out) {
    const char* p = text ? text : "";
    const char* ws = "\t\n\v\f\r ";
    p += strspn(p, ws);
    if (!*p || *p == '#') return false;
    std::string fields[7];
    for (std::string& f : fields) {
        p += strspn(p, ws);
        size_t n = strcspn(p, ws);
        if (n == 0) return false;
        f.assign(p, n);
        p += n;
    }
    p += strspn(p, ws);
    // The path is the whole rest of the line and may contain blanks: ".\lib\my file.dio" becomes
    // "./lib/my file.dio". Trimming the end also removes the carriage return of a CRLF line.
    std::string path = p;
    while (!path.empty() && strchr(ws, path.back())) path.pop_back();
    if (path.empty()) return false;
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    out->length = uint32_t(strtoul(fields[0].c_str(), nullptr, 10));
    out->compressed = uint32_t(strtoul(fields[1].c_str(), nullptr, 10));
    for (int i = 0; i < 4; i++) out->sums[i] = ReadHexField(fields[2 + i].c_str());
    out->number = uint32_t(strtoul(fields[6].c_str(), nullptr, 10));
    out->path = path;
    return true;
}

// Computes all four sums in one reading and returns the length modulo 2^32. A file that cannot be
// opened gives 0 just like an empty one; only *opened tells them apart.
uint32_t CheckSum(const char* path, uint32_t sums[4], bool* opened) {
    for (int i = 0; i < 4; i++) sums[i] = 0;
    FILE* f = fopen(path, "rb");
    if (opened) *opened = f != nullptr;
    if (!f) return 0;
    uint32_t even = 0, odd = 0, fox = 0, rotating = 0, length = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    // The block size is part of the checksum. Even and odd positions are counted from the start of
    // each block, and 8191 = 4 * 2047 + 3 leaves three tail bytes per full block for FoxCheckSum.
    // Another size would give different sums for files longer than one block.
    std::vector<unsigned char> block(8191);
    size_t n;
    while ((n = fread(block.data(), 1, block.size(), f)) > 0) {
        for (size_t i = 0; i < n; i++) {
            if (i % 2 == 0) even = CrcByte(even, block[i]);
            else odd = CrcByte(odd, block[i]);
            uint32_t offset = length + uint32_t(i);
            unsigned r = (offset + 1) % 32;
            uint32_t b = block[i];
            // Adds each byte rotated left by its file position plus one, modulo 32: 0x41 at offset
            // 0 adds 0x82. A rotation of 0 is handled apart, because shifting a 32-bit value by 32
            // is undefined.
            rotating += r ? (b << r) | (b >> (32 - r)) : b;
        }
        fox ^= FoxCheckSum(block.data(), n);
        crc = crc32(crc, block.data(), uInt(n));
        length += uint32_t(n);
    }
    fclose(f);
    // Both CRCs fit in 16 bits, so the even one fills the upper half and the odd one the lower
    // without a carry.
    sums[0] = odd + (even << 16);
    sums[1] = fox;
    sums[2] = rotating;
    sums[3] = uint32_t(crc);
    return length;
}

// Serves two purposes: finding an installed file that is outdated, and rejecting a download that
// does not match its line. A file that cannot be opened counts as different.
bool NeedToUpdateFile(const char* path, const ManifestLine& line) {
    uint32_t sums[4];
    bool opened = false;
    uint32_t length = CheckSum(path, sums, &opened);
    if (!opened || length != line.length) return true;
    for (int i = 0; i < 4; i++)
        if (sums[i] != line.sums[i]) return true;
    return false;
}

bool Is404(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char line[1024];
    bool page = false;
    // Looks only at files whose first line starts with this document type, then searches the next
    // ten lines for a title that contains "Not Found" together with 400, 404 or "Error".
    if (fgets(line, 1023, f) && ciprefix("<!DOCTYPE HTML PUBLIC", line)) {
        for (int i = 0; i < 10 && fgets(line, 1023, f); i++) {
            if (ciprefix("<title>", line) && stristr(line, "Not Found") &&
                (stristr(line, "400") || stristr(line, "404") || stristr(line, "Error"))) {
                page = true;
                break;
            }
        }
    }
    fclose(f);
    return page;
}

bool GoodGzipHeader(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    unsigned char h[4];
    // Checks the two identifying bytes, the deflate method (8), and that the three reserved flag
    // bits are zero, hence h[3] < 32. A file shorter than four bytes fails.
    bool good = fread(h, 1, 4, f) == 4 && h[0] == 0x1F && h[1] == 0x8B && h[2] == 0x08 && h[3] < 32;
    fclose(f);
    return good;
}

bool HaveAppWritePermission() {
    if (!m_TopDir[0]) return false;
    std::string test = JoinPath(m_TopDir, "testfile", nullptr);
    // A file of this name that already exists is deleted, and its disappearance serves as the
    // proof of write permission.
    if (FileExists(test.c_str())) {
        unlink(test.c_str());
        return !FileExists(test.c_str());
    }
    FILE* f = fopen(test.c_str(), "wb");
    if (!f) return false;
    fclose(f);
    unlink(test.c_str());
    return true;
}

// Unpacks into a sibling file and renames it over path only when everything succeeded, so path
// keeps its old content on failure. Returns "" on success, otherwise the message.
std::string GunzipInPlace(const char* path, uint64_t maxBytes) {
    // zlib reads a file without a gzip header as plain data, so content that is not compressed
    // passes through unchanged.
    gzFile in = gzopen(path, "rb");
    if (!in) return Printf("Could not open uncompression input file: \"%s\"", path);
    std::string temp = std::string(path) + ".gunzip";
    FILE* out = fopen(temp.c_str(), "wb");
    if (!out) {
        gzclose(in);
        return Printf("Could not open uncompression output file: \"%s\"", temp.c_str());
    }
    std::string error;
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    for (;;) {
        int n = gzread(in, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            int code = 0;
            // The message is copied into the string here because gzclose frees zlib's own text.
            error = gzerror(in, &code);
            break;
        }
        if (n == 0) break;
        total += uint64_t(n);
        // Tested before writing, so the output never exceeds maxBytes; exactly maxBytes is
        // accepted.
        if (total > maxBytes) {
            error = Printf("The uncompressed file \"%s\" is longer than %llu bytes.", path,
                           (unsigned long long)maxBytes);
            break;
        }
        if (fwrite(buffer.data(), 1, size_t(n), out) != size_t(n)) {
            error = Printf("Trouble uncompressing file: \"%s\"\n    Disk full?  Permission problem?", path);
            break;
        }
    }
    int closeIn = gzclose(in);
    if (error.empty() && closeIn != Z_OK && closeIn != Z_BUF_ERROR)
        error = Printf("Trouble uncompressing file: \"%s\"", path);
    // gzclose reports Z_BUF_ERROR when the last read ended in the middle of a gzip stream, meaning
    // the file was cut short.
    if (error.empty() && closeIn == Z_BUF_ERROR) error = "unexpected end of file";
    // fclose stands first in the condition so that the file is closed even after an earlier error,
    // whose message is kept.
    if (fclose(out) != 0 && error.empty())
        error = Printf("Trouble uncompressing file: \"%s\"\n    Disk full?  Permission problem?", path);
    if (error.empty() && rename(temp.c_str(), path) != 0)
        error = Printf("Trouble uncompressing file: \"%s\"\n    Disk full?  Permission problem?", path);
    if (!error.empty()) unlink(temp.c_str());
    return error;
}

// Runs to completion on the calling thread, downloads and final pause included. Each call starts
// with fresh state.
std::string RunModelUpdate(UpdateReporter* reporter) {
    Update update(reporter);
    return update.Run();
}

/*
 * Downloads the release archive under a temporary name, checks it and renames it to its final
 * name. The steps run in order on the calling thread, and a failure after the transfer deletes the
 * partial file. Status and busy state go to the reporter, which may be null.
 */
#include "app/softupdate.h"

#include "app/download.h"
#include "foundation/miscutil.h"
#include "settings/folders.h"

#include <unistd.h>

#include <cstdio>


namespace {

// The release archive may not be larger than this.
constexpr uint64_t kMaxArchiveBytes = 4ull << 30;

}  // namespace

std::string RunSoftwareUpdate(UpdateReporter* reporter) {
    auto post = [&](const std::string& text) {
        if (reporter) reporter->Status(text.c_str());
    };
    // Returns the empty path, so a failing step can report, clear the busy state and leave in one
    // statement.
    auto fail = [&](const std::string& text) {
        post(text);
        if (reporter) reporter->Busy(false);
        return std::string();
    };
    if (reporter) reporter->Busy(true);
    if (!UsrDocumentsDirectory.m_len) return fail("Trouble saving downloaded update distribution.");
    const std::string archive = JoinPath(UsrDocumentsDirectory.str(), "CorvenaIV.tar.gz", nullptr);
    // Downloaded beside its place and renamed once complete: never a half archive.
    const std::string partial = archive + ".download";
    const std::string url = SoftwareUpdateServer + "/CorvenaIV.tar.gz";
    post("Downloading " + url + " (may take some minutes)");
    FILE* out = fopen(partial.c_str(), "wb");
    if (!out) return fail("Trouble saving downloaded update distribution.");
    DownloadLimits limits;
    limits.maxBytes = kMaxArchiveBytes;
    limits.connectSeconds = ModelUpdateConnectSeconds;
    limits.stallSeconds = ModelUpdateStallSeconds;
    // Four hours (14400 seconds) in place of ModelUpdateTotalSeconds; the connect and stall limits
    // are shared with the model update.
    limits.totalSeconds = 4 * 3600;
    limits.otherHosts = UpdateFollowRedirectsToOtherHosts;
    DownloadResult got = DownloadToFile(url, out, limits);
    // Closing flushes buffered data, so a full disk may show up only here.
    bool closed = fclose(out) == 0;
    // Tested before the transfer result, so that a local write error is reported as trouble saving
    // rather than as a download error.
    if (got.writeFailed || !closed) {
        unlink(partial.c_str());
        return fail("Trouble saving downloaded update distribution.");
    }
    if (!got.transferred || got.tooLarge || got.httpStatus >= 400 || got.bytes == 0 ||
        Is404(partial.c_str())) {
        unlink(partial.c_str());
        return fail("Error downloading new CorvenaIV.tar.gz");
    }
    // A release archive is a gzip file; anything else is not installed from.
    if (!GoodGzipHeader(partial.c_str()) || rename(partial.c_str(), archive.c_str()) != 0) {
        // Reached by a bad header, in which case rename is never tried, or by a failed rename.
        unlink(partial.c_str());
        return fail("Trouble updating software.");
    }
    post("The new release is in " + archive +
         ". Unpack it and install it in place of this program.");
    if (reporter) reporter->Busy(false);
    return archive;
}

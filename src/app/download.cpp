/*
 * Fetches an http or https address into an already open file with libcurl. Redirects are followed
 * by a loop here rather than by libcurl, so that the next host can be compared with the first
 * before it is contacted. Every round sets up the handle anew, returns to the file's starting
 * position and streams the body through a callback, which enforces the size limit and keeps the
 * counts. The last round's counts and flags are then copied into the result.
 */
#include "app/download.h"

#include <curl/curl.h>

#include <cstring>
#include <unistd.h>
#include <mutex>


namespace {

// An error page longer than the size limit is read on to its end (its bytes beyond the limit
// dropped), so that its length can be told, up to this many bytes.
constexpr uint64_t kMaxErrorPage = 1 << 20;

// State shared between the transfer loop and the write callback. bytes counts what was stored and
// received what arrived; they differ once an error page is cut at the limit. A max of 0 means no
// limit.
struct Sink {
    FILE* out;
    uint64_t max;
    CURL* curl = nullptr;
    uint64_t bytes = 0;
    uint64_t received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
};

// libcurl aborts the transfer when the returned count differs from the bytes offered, so returning
// n means carry on even if some were dropped.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    sink->received += n;
    if (sink->max && sink->bytes + n > sink->max) {
        long status = 0;
        curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        // With max 1000, 900 bytes stored and 300 arriving under status 404, 100 are written,
        // bytes becomes 1000 and received 1200. Later chunks have room 0 and are only counted.
        if (status >= 400 && sink->received <= kMaxErrorPage) {
            // Its start is kept (the caller may look at it), the rest is counted only.
            size_t room = size_t(sink->max - sink->bytes);
            size_t written = fwrite(data, 1, room, sink->out);
            sink->bytes += written;
            if (written != room) sink->writeFailed = true;
            return n;
        }
        sink->tooLarge = true;
        return 0;  // stops the transfer
    }
    size_t written = fwrite(data, 1, n, sink->out);
    sink->bytes += written;
    if (written != n) sink->writeFailed = true;
    // A short write returns less than n, which also ends the transfer; writeFailed tells the
    // caller that the file was the cause.
    return written;
}

// Global setup must run once before handles are used, and call_once keeps simultaneous first
// downloads from racing in it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Gives the host in lower case, with ":port" only when the address spells a port out, and an empty
// string when the address cannot be parsed. The parts are libcurl's allocations, hence curl_free.
std::string UrlHost(const std::string& url) {
    CURLU* u = curl_url();
    std::string host;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
        curl_free(part);
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) host += ":" + std::string(port);
        curl_free(port);
    }
    curl_url_cleanup(u);
    for (char& c : host) c = char(tolower(static_cast<unsigned char>(c)));
    return host;
}

DownloadResult DownloadToFile(const std::string& url, FILE* out, const DownloadLimits& limits) {
    GlobalInit();
    DownloadResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "Could not start a download.";
        return result;
    }
    const std::string firstHost = UrlHost(url);
    // The body starts at the current position, so earlier content stays. ftell gives -1 for a
    // stream that cannot seek, and rewinding and truncating are then skipped.
    const long start = ftell(out);
    std::string address = url;
    char errorText[CURL_ERROR_SIZE] = {};
    Sink sink{out, limits.maxBytes, curl};
    for (int hop = 0;; hop++) {
        // The reset clears all options, so they are set again below, but it keeps open connections
        // for reuse.
        curl_easy_reset(curl);
        sink.bytes = 0;
        sink.received = 0;
        if (start >= 0) fseek(out, start, SEEK_SET);
        curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        // Keeps libcurl from using signals for timeouts, which matters in a program with threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalSeconds);
        // Together with the next option this ends a transfer that stays below 1 byte per second
        // for stallSeconds.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // The size limit is the sink's: a length announced beforehand does not stop the
        // transfer before an error page could be counted.
        errorText[0] = 0;
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        result.httpStatus = status;
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // Hops 0 to 4 may redirect, five in all; a sixth redirect response is treated as the final
        // answer, with its 3xx status.
        if (code == CURLE_OK && status >= 300 && status < 400 && location && hop < 5) {
            // The location string belongs to the handle, so it is copied before the next round
            // resets it.
            std::string next = location;
            if (UrlHost(next) != firstHost && !limits.otherHosts) {
                result.error = "Redirected to another host: " + next;
                break;
            }
            address = next;
            // The redirect's own body is not part of the download.
            fflush(out);
            if (start >= 0 && ftruncate(fileno(out), start) != 0) result.writeFailed = true;
            continue;
        }
        result.bytes = sink.bytes;
        result.received = sink.received;
        result.writeFailed = sink.writeFailed;
        result.tooLarge = sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
        if (code == CURLE_OK) {
            // An HTTP error such as 404 still counts as transferred, so callers must look at
            // httpStatus too.
            result.transferred = true;
        } else {
            result.error = errorText[0] ? errorText : curl_easy_strerror(code);
        }
        break;
    }
    curl_easy_cleanup(curl);
    // Data still buffered by stdio can fail to be written only now, after the transfer itself went
    // well.
    if (fflush(out) != 0 || ferror(out)) result.writeFailed = true;
    return result;
}

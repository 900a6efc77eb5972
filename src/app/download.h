// Downloads over HTTP(S) with libcurl, bounded in time and size.
//
// Redirects are followed only to the same host (scheme http or https), unless the caller allows
// other hosts. Nothing downloaded is ever executed.
#pragma once

#include "settings/updateservers.h"  // UpdateFollowRedirectsToOtherHosts

#include <cstdint>
#include <cstdio>
#include <string>

struct DownloadLimits {
    uint64_t maxBytes = 0;        // the body may not be longer (0: no limit)
    long connectSeconds = 30;     // to establish the connection
    long stallSeconds = 60;       // with less than one byte per second
    long totalSeconds = 1800;     // the whole transfer
    bool otherHosts = false;      // follow a redirect to another host
};

struct DownloadResult {
    bool transferred = false;  // the transfer completed (whatever the HTTP status)
    long httpStatus = 0;
    uint64_t bytes = 0;        // body bytes written
    uint64_t received = 0;     // body bytes received: of an error page longer than the limit
                               // all of it (at most 1 MiB), of which only the limit is written
    bool writeFailed = false;  // the output file took fewer bytes than it was given
    bool tooLarge = false;     // the body passed the size limit (the transfer was stopped; an
                               // error page is read to its end instead)
    std::string error;         // libcurl's message when the transfer failed
};

// Fetches url into out (written from its current position, flushed at the end).
DownloadResult DownloadToFile(const std::string& url, FILE* out, const DownloadLimits& limits);

// The host part of an http(s) address ("" when there is none).
std::string UrlHost(const std::string& url);

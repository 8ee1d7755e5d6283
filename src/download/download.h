#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/command.h"
#include "download/payload.h"
#include "net/http_client.h"
#include "platform/partial_file.h"

namespace morvane {

// Fetches the url into memory, emitting download-progress through the sink, and
// refuses a body that is not of the expected kind. With an expected size the body
// may not be larger; without one it may not pass the download ceiling. Every
// redirect must pass `redirect_check` when one is given. Answers the body or the
// exact failure text the command passes on unchanged.
Result<std::string> download_with_progress(EventSink* events, HttpClient& client, const std::string& url,
                                           const std::string& label,
                                           std::optional<std::uint64_t> expected_size, PayloadKind kind,
                                           const RedirectCheck& redirect_check = {});

// One download to disk.
struct DownloadRequest {
    std::string url;
    std::string label;
    std::optional<std::uint64_t> expected_size;
    PayloadKind kind = PayloadKind::ZipArchive;
    // The most a body whose size neither the response nor the caller states may bring.
    std::uint64_t unsized_ceiling = kDownloadBodyLimit;
    RedirectCheck redirect_check;
    // Stands before the system's text when the file cannot be written
    // ("Failed to save cache.zip: ").
    std::string save_failure;
};

// A body that arrived whole and passed the payload test, still under its partial
// name: the caller checks it and commits it, or drops it and so removes it.
struct DownloadedFile {
    platform::PartialFile file;
    std::uint64_t size = 0;
    std::string sha256;
};

// The same download streamed into the partial file, its SHA-256 taken as the bytes
// arrive, so that memory stays small whatever the size. A stated size (or the
// expected one) larger than the free space of the file's disk fails before the body
// is read. The same texts and events as download_with_progress; on any failure the
// partial file is gone.
Result<DownloadedFile> download_to_file(EventSink* events, HttpClient& client, const DownloadRequest& request,
                                        platform::PartialFile file);

}  // namespace morvane

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/command.h"
#include "core/download_stops.h"
#include "core/settings.h"
#include "download/payload.h"
#include "net/http_client.h"
#include "platform/partial_file.h"

namespace morvane {

// Fetches the url into memory, emitting download-progress through the sink, and
// refuses a body that is not of the expected kind. With an expected size the body
// may not be larger; without one it may not pass the download ceiling. Every
// redirect must pass `redirect_check` when one is given. Answers the body or the
// exact failure text the command passes on unchanged. A connection lost part-way is
// resumed as download_to_file resumes it; nothing outlives the call.
Result<std::string> download_with_progress(EventSink* events, HttpClient& client, const std::string& url,
                                           const std::string& label,
                                           std::optional<std::uint64_t> expected_size, PayloadKind kind,
                                           const RedirectCheck& redirect_check = {},
                                           const DownloadPatience& patience = {});

// One download to disk.
// What a download that cancel_download stopped answers.
inline constexpr const char* kDownloadCancelled = "Download cancelled";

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
    // The SHA-256 the whole file must have, when the caller knows it beforehand: a kept
    // partial file is continued only by a download that expects the same.
    std::string expected_sha256;
    DownloadPatience patience;
    // Lets cancel_download stop this download; none: it cannot be cancelled.
    std::shared_ptr<const DownloadStops> stops;
    // The count of stops when the command began, so that a cancel while it still fetched
    // what it needed before the download stops it too; none: noted as the download starts.
    std::optional<std::uint64_t> stops_noted;
    // When every attempt together must be done: the end of the command's whole-request
    // time-out, counted from its start; none: the client's time-out from the download's start.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Where a download to disk goes: a partial file named after `name`, beside it in
// `folder` (which must exist).
struct DownloadTarget {
    std::filesystem::path folder;
    std::string name;
    platform::Durability durability = platform::Durability::Durable;
};

// A body that arrived whole and passed the payload test, still under its partial
// name: the caller checks it and commits it, or drops it and so removes it.
struct DownloadedFile {
    platform::PartialFile file;
    std::uint64_t size = 0;
    std::string sha256;
};

// The same download streamed into a partial file beside the target. A stated size (or
// the expected one) larger than the free space of the file's disk fails before the body
// is read. The same texts and events as download_with_progress.
//
// A connection that drops, or brings nothing for the stall time, is resumed with a
// Range request guarded by If-Range with the first answer's validator (a server that
// answers it with the whole file starts the file again), up to the patience's number of
// attempts with a doubling pause between them, all within the client's time-out; after
// the last attempt the failure is that attempt's. A download that fails so, or is
// cancelled ("Download cancelled"), keeps its partial file and a record of it, and the
// next download of the same address expecting the same digest goes on from there;
// anything else removes what was kept and starts afresh. Every other failure removes
// the partial file.
Result<DownloadedFile> download_to_file(EventSink* events, HttpClient& client, const DownloadRequest& request,
                                        const DownloadTarget& target);

// The same into a fresh partial file of the caller's: resumed within the call, but
// on any failure the partial file is gone.
Result<DownloadedFile> download_to_file(EventSink* events, HttpClient& client, const DownloadRequest& request,
                                        platform::PartialFile file);

}  // namespace morvane

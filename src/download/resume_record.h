#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// What a download that failed on the network, or was cancelled, keeps beside its partial
// file so that a later download of the same file continues it: where the bytes came
// from, the validator that asks the website whether the file is still the same one
// (an ETag, else a Last-Modified), how many bytes are in the file, and the digest the
// whole file was expected to have (empty when none was known).
struct ResumeRecord {
    std::string url;
    std::string validator;
    std::uint64_t received = 0;
    std::string sha256;
};

std::string write_resume_record(const ResumeRecord& record);
// Nothing for a text that is not a whole record.
std::optional<ResumeRecord> read_resume_record(const std::string& text);

}  // namespace morvane

#include "download/resume_record.h"

#include "core/json.h"
#include "core/record_fields.h"

namespace morvane {
namespace {

constexpr RecordLayout kResumeRecordLayout{
    "ResumeRecord",
    required_field("url", &ResumeRecord::url),
    required_field("validator", &ResumeRecord::validator),
    required_field("received", &ResumeRecord::received),
    required_field("sha256", &ResumeRecord::sha256),
};

}  // namespace

std::string write_resume_record(const ResumeRecord& record) {
    return dump_pretty(write_record(record, kResumeRecordLayout));
}

std::optional<ResumeRecord> read_resume_record(const std::string& text) {
    auto json = parse_json(text);
    if (!json.ok()) return std::nullopt;
    ResumeRecord record;
    if (!read_record(*json, record, kResumeRecordLayout).ok()) return std::nullopt;
    return record;
}

}  // namespace morvane

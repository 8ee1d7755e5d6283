#include "net/response_feed.h"

#include "core/text.h"
#include "net/web_address.h"

namespace morvane {
namespace {

bool starts_with_scheme(std::string_view address, std::string_view scheme) {
    return to_ascii_lower(address.substr(0, scheme.size())) == scheme;
}

}  // namespace

std::string describe_size(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    if (bytes != 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool ResponseFeed::deliver_head() {
    if (m_head_delivered) return true;
    m_head_delivered = true;
    if (!accept(m_sink.on_head(m_head.head()))) return false;
    const auto& announced = m_head.head().content_length;
    if (announced && *announced > m_rules.body_limit) return refuse_body();
    return true;
}

bool ResponseFeed::take_body(std::string_view bytes) {
    if (!deliver_head()) return false;
    if (bytes.size() > m_rules.body_limit - m_received) return refuse_body();
    m_received += bytes.size();
    return accept(m_sink.on_chunk(bytes));
}

std::optional<std::string> ResponseFeed::follow_redirect(const std::string& current) {
    auto target = resolve_redirect(current.c_str(), m_head.location());
    if (!target) {
        refuse(HttpFailurePhase::Send,
               "Refused to follow a redirect to an unreadable address: " + escape_for_log(m_head.location()));
        return std::nullopt;
    }
    if (starts_with_scheme(current, "https:") && starts_with_scheme(*target, "http:")) {
        refuse(HttpFailurePhase::Send, "Refused to follow a redirect from https to http: " + *target);
        return std::nullopt;
    }
    if (!m_rules.redirect_check) return target;
    auto verdict = m_rules.redirect_check(*target);
    if (verdict.ok()) return target;
    refuse(HttpFailurePhase::Send, verdict.error());
    return std::nullopt;
}

bool ResponseFeed::accept(const Status& status) {
    return status.ok() || refuse(HttpFailurePhase::ReadBody, status.error());
}

bool ResponseFeed::refuse_body() {
    return refuse(HttpFailurePhase::ReadBody,
                  "Response body exceeds the limit of " + describe_size(m_rules.body_limit));
}

bool ResponseFeed::refuse(HttpFailurePhase phase, std::string message) {
    m_refusal = HttpFailure{phase, std::move(message)};
    return false;
}

}  // namespace morvane

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/http_head.h"

namespace morvane {

// A byte count as a limit is worded: "2 GiB", "8 MiB", "100000 bytes".
std::string describe_size(std::uint64_t bytes);

// What both HTTP backends do with a response as it arrives, whichever library carries
// it: the head is parsed line by line, handed to the sink once, the body is held to the
// request's ceiling, and a redirect is judged before it is followed. A step that answers
// false has stopped the transfer; `refusal` then says why.
class ResponseFeed {
public:
    ResponseFeed(BodySink& sink, const RequestRules& rules) : m_sink(sink), m_rules(rules) {}

    HeadState add_head_line(std::string_view line) { return m_head.add_line(line); }
    const HttpResponseHead& head() const { return m_head.head(); }
    bool head_delivered() const { return m_head_delivered; }
    std::uint64_t received() const { return m_received; }

    // Hands the final head to the sink once; answers false when it is refused.
    bool deliver_head();
    // The check happens before the sink sees the piece, so nothing past the limit is
    // ever held.
    bool take_body(std::string_view bytes);
    // Judges the Location of the head just read, as resolved from `current`: the absolute
    // address to go on to, or nothing when the redirect is refused. A Location that cannot
    // be resolved is refused too: the address judged must be the one requested next.
    std::optional<std::string> follow_redirect(const std::string& current);

    bool refuse(HttpFailurePhase phase, std::string message);
    const std::optional<HttpFailure>& refusal() const { return m_refusal; }

private:
    bool accept(const Status& status);
    bool refuse_body();

    BodySink& m_sink;
    const RequestRules& m_rules;
    HeadParser m_head;
    bool m_head_delivered = false;
    std::uint64_t m_received = 0;
    std::optional<HttpFailure> m_refusal;
};

}  // namespace morvane

#include "bridge/bridge_protocol.h"

#include <utility>

namespace morvane::bridge {

// A call's events, sent to the document that made it while that document lasts.
class PageBridge::CallerEvents final : public EventSink {
public:
    CallerEvents(PageBridge& bridge, Caller caller) : m_bridge(bridge), m_caller(std::move(caller)) {}

    void emit(const std::string& event, const Json& payload) override {
        m_bridge.send_to(m_caller, event_message(event, payload, m_caller.document));
    }

private:
    PageBridge& m_bridge;
    const Caller m_caller;
};

std::string answer_message(const Json* id, const CommandAnswer& answer) {
    Json message = Json::object();
    if (id != nullptr) message["id"] = *id;
    if (answer.ok())
        message["ok"] = answer.value();
    else
        message["error"] = answer.error();
    return dump_compact(message);
}

std::string answer_message(const Json& id, const Json& document, const CommandAnswer& answer) {
    Json message = Json::object();
    message["id"] = id;
    if (!document.is_null()) message["document"] = document;
    if (answer.ok())
        message["ok"] = answer.value();
    else
        message["error"] = answer.error();
    return dump_compact(message);
}

std::string event_message(const std::string& event, const Json& payload) {
    return event_message(event, payload, Json());
}

std::string event_message(const std::string& event, const Json& payload, const Json& document) {
    Json message = Json::object();
    message["event"] = event;
    if (!document.is_null()) message["document"] = document;
    message["payload"] = payload;
    return dump_compact(message);
}

PageBridge::PageBridge(std::span<const CommandRow> table, CommandContext context, BridgeTransport& transport,
                       unsigned threads)
    : m_table(table),
      m_transport(transport),
      m_failures(launcher_log_failures(context.folders)),
      m_context(std::move(context)),
      m_pool(threads, m_failures) {}

void PageBridge::receive(std::string_view text) {
    auto request = parse_json(text);
    if (!request.ok()) return;
    const Json* kind = find_last_member(*request, "kind");
    const Json* id = find_last_member(*request, "id");
    if (kind == nullptr || !kind->is_string()) return;
    if (*kind == "drag") return m_transport.start_drag();
    if (id == nullptr) return;
    const Json* document = find_last_member(*request, "document");
    const Caller caller{*id, document != nullptr ? *document : Json(), m_generation};
    if (*kind == "invoke") return invoke(caller, *request);
    if (*kind == "window") return operate_window(caller, *request);
    m_transport.send(answer_message(caller.id, caller.document,
                                    make_error("bridge: unknown request " + kind->get<std::string>())));
}

void PageBridge::wait_idle() {
    m_pool.wait_idle();
}

void PageBridge::send_to(const Caller& caller, const std::string& text) {
    if (!current(caller)) return;
    m_transport.post([this, caller, text] {
        if (current(caller)) m_transport.send(text);
    });
}

// Answers may come from worker threads; the transport sends them from the page's.
void PageBridge::answer_later(const Caller& caller, const CommandAnswer& answer) {
    send_to(caller, answer_message(caller.id, caller.document, answer));
}

void PageBridge::invoke(const Caller& caller, const Json& request) {
    const Json* name = find_last_member(request, "name");
    if (name == nullptr || !name->is_string()) {
        m_transport.send(
            answer_message(caller.id, caller.document, make_error("bridge: a call needs a command name")));
        return;
    }
    const Json* arguments = find_last_member(request, "args");
    CommandContext context = m_context;
    context.events = std::make_shared<CallerEvents>(*this, caller);
    handle_command(m_table, name->get<std::string>(), arguments ? *arguments : Json::object(), context,
                   m_pool, m_running,
                   [this, caller](const CommandAnswer& answer) { answer_later(caller, answer); });
}

// The answer goes first: after a close the page may no longer be there to take it.
void PageBridge::operate_window(const Caller& caller, const Json& request) {
    const Json* action = find_last_member(request, "action");
    const std::string name = action != nullptr && action->is_string() ? action->get<std::string>() : "";
    if (name != "minimize" && name != "close") {
        m_transport.send(
            answer_message(caller.id, caller.document, make_error("bridge: unknown window action " + name)));
        return;
    }
    m_transport.send(answer_message(caller.id, caller.document, Json(nullptr)));
    if (name == "minimize")
        m_transport.minimize();
    else
        m_transport.close();
}

}  // namespace morvane::bridge

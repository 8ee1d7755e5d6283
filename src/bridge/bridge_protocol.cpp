#include "bridge/bridge_protocol.h"

#include <utility>

namespace morvane::bridge {
namespace {

// Events may come from any task; the transport hands them over on the page's thread.
class TransportEventSink final : public EventSink {
public:
    explicit TransportEventSink(BridgeTransport& transport) : m_transport(transport) {}

    void emit(const std::string& event, const Json& payload) override {
        m_transport.post(
            [&transport = m_transport, text = event_message(event, payload)] { transport.send(text); });
    }

private:
    BridgeTransport& m_transport;
};

std::string answer_message(const Json& id, const CommandAnswer& answer) {
    return bridge::answer_message(&id, answer);
}

}  // namespace

std::string answer_message(const Json* id, const CommandAnswer& answer) {
    Json message = Json::object();
    if (id != nullptr) message["id"] = *id;
    if (answer.ok())
        message["ok"] = answer.value();
    else
        message["error"] = answer.error();
    return dump_compact(message);
}

std::string event_message(const std::string& event, const Json& payload) {
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = payload;
    return dump_compact(message);
}

PageBridge::PageBridge(std::span<const CommandRow> table, CommandContext context, BridgeTransport& transport,
                       unsigned threads)
    : m_table(table),
      m_transport(transport),
      m_failures(launcher_log_failures(context.folders)),
      m_context(std::move(context)),
      m_pool(threads, m_failures) {
    m_context.events = std::make_shared<TransportEventSink>(transport);
}

void PageBridge::receive(std::string_view text) {
    auto request = parse_json(text);
    if (!request.ok()) return;
    const Json* kind = find_last_member(*request, "kind");
    const Json* id = find_last_member(*request, "id");
    if (kind == nullptr || !kind->is_string()) return;
    if (*kind == "drag") return m_transport.start_drag();
    if (id == nullptr) return;
    if (*kind == "invoke") return invoke(*id, *request);
    if (*kind == "window") return operate_window(*id, *request);
    m_transport.send(answer_message(*id, make_error("bridge: unknown request " + kind->get<std::string>())));
}

void PageBridge::wait_idle() {
    m_pool.wait_idle();
}

// Answers may come from worker threads; the transport sends them from the page's.
void PageBridge::answer_later(const Json& id, const CommandAnswer& answer) {
    m_transport.post([this, text = answer_message(id, answer)] { m_transport.send(text); });
}

void PageBridge::invoke(const Json& id, const Json& request) {
    const Json* name = find_last_member(request, "name");
    if (name == nullptr || !name->is_string()) {
        m_transport.send(answer_message(id, make_error("bridge: a call needs a command name")));
        return;
    }
    const Json* arguments = find_last_member(request, "args");
    handle_command(m_table, name->get<std::string>(), arguments ? *arguments : Json::object(), m_context,
                   m_pool, [this, id](const CommandAnswer& answer) { answer_later(id, answer); });
}

// The answer goes first: after a close the page may no longer be there to take it.
void PageBridge::operate_window(const Json& id, const Json& request) {
    const Json* action = find_last_member(request, "action");
    const std::string name = action != nullptr && action->is_string() ? action->get<std::string>() : "";
    if (name != "minimize" && name != "close") {
        m_transport.send(answer_message(id, make_error("bridge: unknown window action " + name)));
        return;
    }
    m_transport.send(answer_message(id, Json(nullptr)));
    if (name == "minimize")
        m_transport.minimize();
    else
        m_transport.close();
}

}  // namespace morvane::bridge

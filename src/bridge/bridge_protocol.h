#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/running_commands.h"
#include "core/thread_pool.h"

namespace morvane::bridge {

// The two messages that go back to the page, one JSON text each: the answer to a call
// ({"id":ID,"ok":VALUE} or {"id":ID,"error":TEXT}; without an id for a harness that
// makes a single call) and an event ({"event":NAME,"payload":VALUE}).
std::string answer_message(const Json* id, const CommandAnswer& answer);
std::string event_message(const std::string& event, const Json& payload);
// The same, for the page's document that made the call (its "document" member, which
// the answer and the call's events carry back; null for a caller that names none).
std::string answer_message(const Json& id, const Json& document, const CommandAnswer& answer);
std::string event_message(const std::string& event, const Json& payload, const Json& document);

// What carries the bridge's text between the page and the native side: a window's
// web view, or the harness's standard streams. The protocol never touches a toolkit.
class BridgeTransport {
public:
    virtual ~BridgeTransport() = default;
    // Hands one message to the page; called only on the thread that owns the page.
    virtual void send(const std::string& text) = 0;
    // Runs the task on the thread that owns the page; callable from any thread.
    virtual void post(std::function<void()> task) = 0;
    // The page's own window. A transport without a window lets them pass.
    virtual void minimize() = 0;
    virtual void close() = 0;
    virtual void start_drag() = 0;
};

// The bridge protocol. The page's calls, one JSON text each:
//   {"kind":"invoke","id":ID,"name":NAME,"args":{...}}   a command of the table
//   {"kind":"window","id":ID,"action":"minimize"|"close"}
//   {"kind":"drag"}                                       a press on the drag region
// and what goes back: {"id":ID,"ok":VALUE} or {"id":ID,"error":TEXT} for a call,
// {"event":NAME,"payload":VALUE} for an event. A call without an id has nobody to
// answer and is dropped.
//
// A document of the page names itself in each call ("document":TOKEN, its own for each
// load of the page); the answer and the events of the commands it started carry the
// token back, and the page takes only its own. Ids start again with every document, so
// an answer meant for an earlier one could otherwise settle a new call. The native side
// also drops what was meant for a document the window has since replaced: every call is
// stamped with the window's document generation when it arrives, and what it sends back
// goes out only while that generation lasts.
class PageBridge {
public:
    // Commands get the context with the bridge's own events; asynchronous ones run on
    // a pool of `threads` workers whose failures go to the context's launcher log.
    PageBridge(std::span<const CommandRow> table, CommandContext context, BridgeTransport& transport,
               unsigned threads);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // One message from the page, on the thread that owns it.
    void receive(std::string_view text);
    // The window is loading the page afresh (after its process ended): answers and
    // events of calls made so far are dropped from now on. Any thread.
    void begin_document() { ++m_generation; }
    // Blocks until every command started so far has answered.
    void wait_idle();
    // Where the bridge's failures are noted (the launcher log).
    const FailureLog& failures() const { return m_failures; }

private:
    // Who made a call: the page's document as it named itself, in the window's
    // generation of the moment.
    struct Caller {
        Json id;
        Json document;
        std::uint64_t generation;
    };
    class CallerEvents;

    void invoke(const Caller& caller, const Json& request);
    void operate_window(const Caller& caller, const Json& request);
    void answer_later(const Caller& caller, const CommandAnswer& answer);
    // Sends on the page's thread unless the caller's document has been replaced since.
    void send_to(const Caller& caller, const std::string& text);
    bool current(const Caller& caller) const { return caller.generation == m_generation; }

    std::span<const CommandRow> m_table;
    BridgeTransport& m_transport;
    FailureLog m_failures;
    CommandContext m_context;
    std::atomic<std::uint64_t> m_generation{0};
    // Before the pool, which its tasks use: the pool's workers are joined first.
    RunningCommands m_running;
    ThreadPool m_pool;
};

}  // namespace morvane::bridge

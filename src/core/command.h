#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/folders.h"
#include "core/json.h"
#include "core/record_reader.h"
#include "core/settings.h"

namespace morvane {

// Where native code sends events for the page (the only one is download-progress).
// Implementations accept events from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const Json& payload) = 0;
};

// Runs asynchronous commands; the window shell and the harness each bring a pool.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

// Opens an address in the player's default handler (the browser). The real one checks
// the address against the open pattern first; tests record instead of opening.
class ExternalOpener {
public:
    virtual ~ExternalOpener() = default;
    virtual Status open(const std::string& url) = 0;
};

// What a handler receives besides its arguments. Copied into every async task, so
// it holds nothing that dies with the call.
struct CommandContext {
    Settings settings;
    Folders folders;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<ExternalOpener> opener;
};

// One call as the page made it: the command's name and its arguments object.
class CommandCall {
public:
    CommandCall(std::string_view name, const Json& arguments) : m_name(name), m_arguments(arguments) {}

    std::string_view name() const { return m_name; }

    // Finds the key and converts its value; the failures name the key and the command.
    template <typename T>
    Result<T> argument(std::string_view key) const {
        const Json* value = find_last_member(m_arguments, key);
        if (value == nullptr)
            return invalid_args(
                key, "command " + std::string(m_name) + " missing required key " + std::string(key));
        auto converted = read_as<T>(*value);
        if (!converted.ok()) return invalid_args(key, converted.error());
        return converted;
    }

private:
    Error invalid_args(std::string_view key, const std::string& detail) const {
        return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(m_name) +
                          "`: " + detail);
    }

    std::string_view m_name;
    const Json& m_arguments;
};

using CommandAnswer = Result<Json>;
using CommandHandler = CommandAnswer (*)(const CommandCall& call, const CommandContext& context);
using AnswerCallback = std::function<void(CommandAnswer)>;

enum class CommandKind { Sync, Async };

// What a call of an async command meets when the same command is still running: a run
// of its own, or the running one, whose answer (and events) it then shares. Commands
// that write the same files from two runs at once would tear them, and a page that was
// loaded again cannot know what its earlier self still has running.
enum class CommandOverlap { Separate, JoinRunning };

struct CommandRow {
    std::string_view name;
    CommandKind kind;
    CommandHandler handler;
    CommandOverlap overlap = CommandOverlap::Separate;
};

class RunningCommands;

// Dispatches one call: a sync command runs and answers before this returns, an
// async one is posted to the executor and answers when it ends, an unknown name
// is answered "command {} not found". Nothing a handler does escapes as an exception.
// A call of a joining command while the same command runs in `running` waits for that
// run instead of starting one; without `running` every call is a run of its own.
void handle_command(std::span<const CommandRow> table, std::string_view name, Json arguments,
                    const CommandContext& context, Executor& executor, AnswerCallback answer);
void handle_command(std::span<const CommandRow> table, std::string_view name, Json arguments,
                    const CommandContext& context, Executor& executor, RunningCommands& running,
                    AnswerCallback answer);

}  // namespace morvane

#include <exception>

#include "core/command.h"
#include "core/running_commands.h"

namespace morvane {
namespace {

const CommandRow* find_row(std::span<const CommandRow> table, std::string_view name) {
    for (const CommandRow& row : table)
        if (row.name == name) return &row;
    return nullptr;
}

// The boundary between commands and the shell: a command that throws (an allocation
// that failed, a library that threw) answers with the reason instead of ending the process.
CommandAnswer run_guarded(const CommandRow& row, const Json& arguments, const CommandContext& context) {
    try {
        return row.handler(CommandCall(row.name, arguments), context);
    } catch (const std::exception& error) {
        return make_error(std::string(error.what()));
    } catch (...) {
        return make_error("unexpected failure in command " + std::string(row.name));
    }
}

// A joining command's callers share one run: only the first caller starts it, with
// events that reach every caller, and its answer goes to all of them.
void join_or_start(const CommandRow& row, Json arguments, const CommandContext& context, Executor& executor,
                   RunningCommands& running, AnswerCallback answer) {
    auto events = running.join(row.name, std::move(answer), context.events);
    if (!events) return;
    CommandContext shared = context;
    shared.events = std::move(events);
    executor.post([&row, arguments = std::move(arguments), shared = std::move(shared), &running] {
        running.finish(row.name, run_guarded(row, arguments, shared));
    });
}

void dispatch(std::span<const CommandRow> table, std::string_view name, Json arguments,
              const CommandContext& context, Executor& executor, RunningCommands* running,
              AnswerCallback answer) {
    const CommandRow* row = find_row(table, name);
    if (row == nullptr) {
        answer(make_error("command " + std::string(name) + " not found"));
        return;
    }
    if (row->kind == CommandKind::Sync) {
        answer(run_guarded(*row, arguments, context));
        return;
    }
    if (running != nullptr && row->overlap == CommandOverlap::JoinRunning)
        return join_or_start(*row, std::move(arguments), context, executor, *running, std::move(answer));
    executor.post([row, arguments = std::move(arguments), context, answer = std::move(answer)] {
        answer(run_guarded(*row, arguments, context));
    });
}

}  // namespace

void handle_command(std::span<const CommandRow> table, std::string_view name, Json arguments,
                    const CommandContext& context, Executor& executor, AnswerCallback answer) {
    dispatch(table, name, std::move(arguments), context, executor, nullptr, std::move(answer));
}

void handle_command(std::span<const CommandRow> table, std::string_view name, Json arguments,
                    const CommandContext& context, Executor& executor, RunningCommands& running,
                    AnswerCallback answer) {
    dispatch(table, name, std::move(arguments), context, executor, &running, std::move(answer));
}

}  // namespace morvane

#include "shell/main_loop_webkitgtk.h"

#include <glib.h>

namespace morvane::shell {
namespace {

struct Task {
    FailureLog failures;
    std::function<void()> work;
};

gboolean run_task(gpointer data) {
    const Task& task = *static_cast<Task*>(data);
    run_guarded(task.failures, "Main loop task", task.work);
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    delete static_cast<Task*>(data);
}

}  // namespace

void post_to_main_loop(const FailureLog& failures, std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new Task{failures, std::move(task)},
                               free_task);
}

}  // namespace morvane::shell

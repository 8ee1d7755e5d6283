#include "shell/main_loop.h"

#include <glib.h>

#include "core/guarded_call.h"

namespace morvane::shell {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    run_guarded("Main loop task", *static_cast<Task*>(data));
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    delete static_cast<Task*>(data);
}

}  // namespace

void post_to_main_loop(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), free_task);
}

}  // namespace morvane::shell

#pragma once

#include <glib-object.h>

#include <memory>

namespace morvane::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// Owns a string the GLib family handed over with (transfer full).
using GCharPtr = std::unique_ptr<char, GFree>;

}  // namespace morvane::shell

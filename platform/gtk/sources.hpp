#pragma once

// Work handed to a GLib main loop: once when it is idle, or once after a
// delay, and the answer of an asynchronous call. The task is a C++ callable
// owned by the source or the call, so no callback of this backend takes a
// bare data pointer.

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "gobject.hpp"

namespace platform::gtk {

namespace sources {

// A source's task: run once, then freed with the source.
using Task = std::function<void()>;
inline gboolean run_once(Task* task) {
  (*task)();
  return G_SOURCE_REMOVE;
}

// Hands `task` to `source` and attaches it to `context` (null: the default
// main context, which the application's loop iterates).
inline void attach(GSource* source, Task task, int priority, GMainContext* context) {
  g_source_set_priority(source, priority);
  g_source_set_callback(source, typed_callback<&run_once>(), new Task(std::move(task)),
                        typed_callback<&callbacks::delete_data<Task>>());
  g_source_attach(source, context);
}

}  // namespace sources

// A source that has not run yet is removed when its guard goes.
class SourceGuard {
 public:
  SourceGuard() = default;
  explicit SourceGuard(GSource* source) : source_(source) {}
  SourceGuard(const SourceGuard&) = delete;
  SourceGuard& operator=(const SourceGuard&) = delete;
  SourceGuard(SourceGuard&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
  SourceGuard& operator=(SourceGuard&& other) noexcept {
    std::swap(source_, other.source_);
    return *this;
  }
  ~SourceGuard() {
    if (source_ == nullptr) return;
    g_source_destroy(source_);
    g_source_unref(source_);
  }

 private:
  GSource* source_ = nullptr;
};

// Runs `task` once when `context`'s loop is idle at `priority`; never inside
// the call, even on that loop's own thread. May be called from any thread.
inline void when_idle(std::function<void()> task, int priority = G_PRIORITY_DEFAULT,
                      GMainContext* context = nullptr) {
  GSource* source = g_idle_source_new();
  sources::attach(source, std::move(task), priority, context);
  g_source_unref(source);
}

// The same on the default main context, unless `alive` has expired by then:
// a task queued for an object that is gone does nothing.
inline void when_idle(std::weak_ptr<void> alive, std::function<void()> task,
                      int priority = G_PRIORITY_DEFAULT) {
  when_idle(
      [alive = std::move(alive), task = std::move(task)] {
        if (!alive.expired()) task();
      },
      priority);
}

// Runs `task` once on the default main context after `delay`, unless the
// returned guard went first.
inline SourceGuard after(std::chrono::milliseconds delay, std::function<void()> task) {
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  sources::attach(source, std::move(task), G_PRIORITY_DEFAULT, nullptr);
  return SourceGuard(source);
}

// The callback and its data for an asynchronous GIO-style call:
// `on_ready(source_object, result)` runs once with the call's answer and is
// freed then.
template <class F>
struct ReadyCallback {
  GAsyncReadyCallback callback;
  F* data;
};
namespace sources {
template <class F>
void answer(GObject* source, GAsyncResult* result, F* on_ready) {
  const std::unique_ptr<F> ready(on_ready);
  (*ready)(source, result);
}
}  // namespace sources
template <class F>
ReadyCallback<F> when_ready(F on_ready) {
  return {typed_callback<&sources::answer<F>>(), new F(std::move(on_ready))};
}

}  // namespace platform::gtk

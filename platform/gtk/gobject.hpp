#pragma once

// Owning handles for GLib resources: a GObject reference, a GError, a
// g_malloc'd string and a signal connection each release what they hold when
// they go out of scope.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace platform::gtk {

// Holds one strong reference to a GObject (or a floating one, sunk on
// adoption).
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) {
    GObjectPtr ptr;
    ptr.object_ = object;
    if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
    return ptr;
  }
  // Adds a reference to an object the caller does not own.
  static GObjectPtr retain(T* object) {
    GObjectPtr ptr;
    ptr.object_ = object != nullptr ? static_cast<T*>(g_object_ref_sink(object)) : nullptr;
    return ptr;
  }
  GObjectPtr(const GObjectPtr& other) : GObjectPtr(retain(other.object_)) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>::adopt(object);
}

// Other GLib-allocated values, released with their own free function:
// Owned<GBytes, g_bytes_unref>, Owned<gchar*, g_strfreev> and so on.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// A GError that is freed on scope exit; pass `out()` to the call that fills it.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { g_clear_error(&error_); }

  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const {
    return error_ != nullptr && error_->message != nullptr ? error_->message : "unknown error";
  }

 private:
  GError* error_ = nullptr;
};

// A string allocated by GLib, freed with g_free.
class GCharPtr {
 public:
  explicit GCharPtr(char* text = nullptr) : text_(text) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(text_); }

  const char* get() const { return text_; }
  std::string str() const { return text_ != nullptr ? text_ : ""; }

 private:
  char* text_;
};

// A signal connection that is disconnected when the guard goes away, unless
// the instance was finalised first (a weak pointer notices that).
class SignalGuard {
 public:
  SignalGuard() = default;
  SignalGuard(gpointer instance, const char* signal, GCallback callback, gpointer data,
              GConnectFlags flags = G_CONNECT_DEFAULT)
      : instance_(instance),
        id_(g_signal_connect_data(instance, signal, callback, data, nullptr, flags)) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  SignalGuard(SignalGuard&& other) noexcept : instance_(nullptr), id_(std::exchange(other.id_, 0)) {
    if (other.instance_ != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
      instance_ = std::exchange(other.instance_, nullptr);
      g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
  }
  SignalGuard& operator=(SignalGuard&&) = delete;
  ~SignalGuard() {
    if (instance_ != nullptr) {
      g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    }
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace platform::gtk

#pragma once

// Owning handles for GLib resources: a GObject reference, a GError, a
// g_malloc'd string and a signal connection each release what they hold when
// they go out of scope; signal callbacks, and callbacks of C interfaces that
// take a data pointer, are type-checked against their data; data attached to
// an object is owned by it.

#include <glib-object.h>

#include <concepts>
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
  const GError* get() const { return error_; }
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

namespace callbacks {

template <class... T>
struct TypeList {};

// Splits a callback's parameters into the signal's own and the last one,
// the data parameter.
template <class Head, class... Rest>
struct SplitLast;
template <class... Head, class Last>
struct SplitLast<TypeList<Head...>, Last> {
  using Signal = TypeList<Head...>;
  using Data = Last;
};
template <class... Head, class Next, class... Rest>
requires(sizeof...(Rest) > 0) struct SplitLast<TypeList<Head...>, Next, Rest...>
    : SplitLast<TypeList<Head..., Next>, Rest...> {
};

template <auto Callback, class R, class Data, class Signal>
struct Trampoline;
template <auto Callback, class R, class Data, class... Signal>
struct Trampoline<Callback, R, Data, TypeList<Signal...>> {
  // What GLib calls: the signal's parameters, then the user data pointer,
  // handed on with the type the callback declares.
  static R call(Signal... args, gpointer data) {
    return Callback(args..., static_cast<Data>(data));
  }
};

template <auto Callback>
struct CallbackTraits;
template <class R, class... Params, R (*Callback)(Params...)>
requires(sizeof...(Params) > 0) struct CallbackTraits<Callback> {
  using Split = SplitLast<TypeList<>, Params...>;
  using Data = typename Split::Data;
  static constexpr auto function = &Trampoline<Callback, R, Data, typename Split::Signal>::call;
  static GCallback trampoline() { return G_CALLBACK(function); }
};

template <class T>
void delete_data(T* data) {
  delete data;
}

}  // namespace callbacks

// The C function that calls `Callback`, whose last parameter is its data's
// pointer type, for a C interface that takes a function and a data pointer
// outside a signal (a destroy notifier, a scheme handler, a source).
template <auto Callback>
constexpr auto typed_callback() {
  return callbacks::CallbackTraits<Callback>::function;
}

// Gives `object` ownership of `value` under `key`: it is deleted with the
// object, or when the key is set again. Returns the value.
template <class T>
T* attach_data(gpointer object, const char* key, std::unique_ptr<T> value) {
  T* raw = value.release();
  g_object_set_data_full(G_OBJECT(object), key, raw, typed_callback<&callbacks::delete_data<T>>());
  return raw;
}

// What attach_data gave `object` under `key`, or null.
template <class T>
T* attached_data(gpointer object, const char* key) {
  return static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
}

class SignalGuard;

// Connects `Callback`, a function whose last parameter is its owner's
// pointer type, to `signal` of `instance`, with `owner` as its data. An
// owner of another type than the callback's data parameter does not
// compile. The connection lasts as long as the guard that is returned.
template <auto Callback, class Owner>
requires std::same_as<Owner*, typename callbacks::CallbackTraits<Callback>::Data> SignalGuard
connect(gpointer instance, const char* signal, Owner* owner,
        GConnectFlags flags = G_CONNECT_DEFAULT);

// A signal connection that is disconnected when the guard goes away, unless
// the instance was finalised first (a weak pointer notices that). Only
// connect() makes one, so every callback's data parameter is type-checked.
class SignalGuard {
 public:
  SignalGuard() = default;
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
  template <auto Callback, class Owner>
  requires std::same_as<Owner*, typename callbacks::CallbackTraits<Callback>::Data>
  friend SignalGuard connect(gpointer instance, const char* signal, Owner* owner,
                             GConnectFlags flags);

  SignalGuard(gpointer instance, const char* signal, GCallback callback, gpointer data,
              GConnectFlags flags)
      : instance_(instance),
        id_(g_signal_connect_data(instance, signal, callback, data, nullptr, flags)) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }

  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

template <auto Callback, class Owner>
requires std::same_as<Owner*, typename callbacks::CallbackTraits<Callback>::Data> SignalGuard
connect(gpointer instance, const char* signal, Owner* owner, GConnectFlags flags) {
  return SignalGuard(instance, signal, callbacks::CallbackTraits<Callback>::trampoline(), owner,
                     flags);
}

}  // namespace platform::gtk

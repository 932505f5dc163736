// The single-instance facility's hand-over (single_instance.hpp).

#include "single_instance.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "gobject.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::app";

// How long this copy waits for the primary copy to answer at all.
constexpr int kPrimaryPatienceMs = 10'000;

// Whether the copy that owns the application's name on `bus`, if any,
// answers within the bound. GLib waits 25 s for it while registering, and
// then without end for it to take the launch. The question is one its main
// loop answers (the list of its actions, at the path GLib exports them
// under: the id with '/' for '.' and '_' for '-'): GLib's bus thread
// answers a ping by itself, also while that loop is stuck. Any answer
// counts, an error too; only a call that runs out of time means a stopped
// or hung copy.
bool primary_answers(GDBusConnection* bus, const char* name) {
  std::string path = std::string("/") + name;
  std::ranges::replace(path, '.', '/');
  std::ranges::replace(path, '-', '_');
  GErrorPtr error;
  const Owned<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
      bus, name, path.c_str(), "org.gtk.Actions", "List", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPrimaryPatienceMs, nullptr, error.out()));
  return reply || !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

void on_close_clicked(GtkButton*, bool* closed) { *closed = true; }

// Shows `message` in a small window until the user closes it. GTK starts
// only here, so that a launch the primary takes never pays for it; without
// a display the message stays on standard error alone.
void tell_the_user(const std::string& title, const std::string& message) {
  if (!gtk_init_check()) return;
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_resizable(window, FALSE);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  constexpr int kMargin = 18;
  gtk_widget_set_margin_top(column, kMargin);
  gtk_widget_set_margin_bottom(column, kMargin);
  gtk_widget_set_margin_start(column, kMargin);
  gtk_widget_set_margin_end(column, kMargin);
  gtk_box_append(GTK_BOX(column), gtk_label_new(message.c_str()));
  GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  gtk_box_append(GTK_BOX(column), close);
  gtk_window_set_child(window, column);
  gtk_window_set_default_widget(window, close);
  bool closed = false;
  std::vector<SignalGuard> signals;
  signals.push_back(connect<&on_close_clicked>(close, "clicked", &closed));
  // The button ends the wait, and so does the window manager's close.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  gtk_window_present(window);
  gtk_widget_grab_focus(close);
  while (!closed && window != nullptr) g_main_context_iteration(nullptr, TRUE);
  signals.clear();
  if (window != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    gtk_window_destroy(window);
  }
}

}  // namespace

Result<bool> hand_over_to_primary(GApplication* application, const std::vector<std::string>& argv,
                                  const std::string& product_name) {
  const auto not_responding = [&]() -> Result<bool> {
    const std::string message = product_name + " is already running but not responding.";
    tell_the_user(product_name, message);
    return fail(message);
  };
  // Kept for the warning below: GLib registers an application that finds no
  // session bus as if it were unique, and keeps the reason to itself.
  GErrorPtr bus_error;
  const GObjectPtr<GDBusConnection> bus =
      adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
  if (bus && !primary_answers(bus.get(), g_application_get_application_id(application))) {
    return not_responding();
  }
  GErrorPtr error;
  if (!g_application_register(application, nullptr, error.out())) {
    // The running copy answered the bus but not the question about its
    // actions: its main loop is stuck.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return not_responding();
    // Without a session bus there is no one to hand over to: this copy runs
    // on its own.
    log::warn(kLogTarget, "running without single-instance support: " + error.message());
    g_application_set_flags(application,
                            static_cast<GApplicationFlags>(g_application_get_flags(application) |
                                                           G_APPLICATION_NON_UNIQUE));
    return false;
  }
  if (g_application_get_dbus_connection(application) == nullptr) {
    log::warn(kLogTarget, "running without single-instance support: " +
                              (bus ? std::string("the session bus was not reachable at start")
                                   : bus_error.message()));
    return false;
  }
  if (!g_application_get_is_remote(application)) return false;
  // The primary copy receives the arguments and the working directory over
  // the bus; GTK and WebKit are never initialised in this copy. The status
  // is the primary's answer, or a failure when the call did not reach it
  // (GLib then prints the bus error on standard error).
  ArgvView view(argv);
  if (const int status = g_application_run(application, view.argc(), view.argv()); status != 0) {
    return fail("the running copy did not take this launch's arguments (status " +
                std::to_string(status) + ")");
  }
  return true;
}

}  // namespace platform::gtk

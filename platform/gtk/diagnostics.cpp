// The diagnostics a user can copy (diagnostics.hpp).

#include "diagnostics.hpp"

#include <webkit/webkit.h>

#include <utility>

namespace platform::gtk {

// Puts together a plain-text report when asked, so it reflects the window, scheme status and log
// path of that moment. The window comes from a callback on each call rather than a stored pointer,
// which could outlive its window.
Diagnostics::Diagnostics(const Manifest& manifest, const SchemeCheck& schemes,
                         std::function<GtkWindow*()> any_window)
    : manifest_(manifest), schemes_(schemes), any_window_(std::move(any_window)) {}

std::string Diagnostics::text() const {
  std::string renderer = "no window";
  // A window without a renderer, such as one not yet realized, also reports "no window".
  if (GtkWindow* window = any_window_()) {
    if (GskRenderer* gsk = gtk_native_get_renderer(GTK_NATIVE(window))) {
      renderer = G_OBJECT_TYPE_NAME(gsk);
    }
  }
  const auto version = [](unsigned major, unsigned minor, unsigned micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
  };
  // These getters give the versions of the libraries loaded at run time, not of the headers
  // compiled against.
  return manifest_.product_name + " " + manifest_.version + "\n" + "GTK " +
         version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()) + "\n" +
         "WebKitGTK " +
         version(webkit_get_major_version(), webkit_get_minor_version(),
                 webkit_get_micro_version()) +
         "\n" + "GTK renderer: " + renderer + "\n" + "URL scheme " + schemes_.status() + "\n" +
         "Log file: " + (log_file_.empty() ? std::string("none") : log_file_) + "\n";
}

void Diagnostics::copy() const {
  // Without a default display there is no clipboard, and the call does nothing.
  if (GdkDisplay* display = gdk_display_get_default()) {
    gdk_clipboard_set_text(gdk_display_get_clipboard(display), text().c_str());
  }
}

}  // namespace platform::gtk

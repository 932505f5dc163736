#pragma once

// The diagnostics a user can copy for a support request: versions, the
// renderer, the URL schemes' registration and the log file.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/manifest.hpp"
#include "scheme_check.hpp"

namespace platform::gtk {

class Diagnostics {
 public:
  // `any_window` gives one of the program's windows, or null; `manifest`
  // and `schemes` must outlive this object.
  Diagnostics(const Manifest& manifest, const SchemeCheck& schemes,
              std::function<GtkWindow*()> any_window);

  void set_log_file(std::string path) { log_file_ = std::move(path); }
  // The diagnostics as lines of text.
  std::string text() const;
  // The same, put on the clipboard.
  void copy() const;

 private:
  const Manifest& manifest_;
  const SchemeCheck& schemes_;
  std::function<GtkWindow*()> any_window_;
  std::string log_file_;
};

}  // namespace platform::gtk

#pragma once

// Whether the desktop hands the program's URL schemes to it: looked up once,
// after the first page has been painted, and logged when another program or
// none opens them.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gobject.hpp"

namespace platform::gtk {

class SchemeCheck {
 public:
  // Checks `schemes`, which the desktop entry `desktop_id` declares.
  SchemeCheck(std::vector<std::string> schemes, std::string desktop_id);
  SchemeCheck(const SchemeCheck&) = delete;
  SchemeCheck& operator=(const SchemeCheck&) = delete;

  // `window` finished loading a page: the first time, the check starts once
  // the window has painted it.
  void page_finished(GtkWidget* window);
  // What the check found, for the diagnostics.
  const std::string& status() const { return status_; }

 private:
  static void on_first_paint(GdkFrameClock* clock, SchemeCheck* self);
  void check_when_idle();
  void check();
  void found(const std::string& scheme, GAppInfo* handler, const std::string& error);

  std::vector<std::string> schemes_;
  std::string desktop_id_;
  bool started_ = false;
  // Waits for the paint of the first finished page, before the check.
  std::optional<SignalGuard> first_paint_;
  std::string status_ = "not checked yet";
  // Expires with this object, so that late answers do nothing.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::gtk

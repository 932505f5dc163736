#pragma once

// A window's printing: GTK's print dialog over the window, and the page
// printed with the user's choices.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>

#include "gobject.hpp"

namespace platform::gtk {

class PrintFlow {
 public:
  // `parent` and `view` must outlive this object. A page's window.print()
  // opens the same dialog as print().
  PrintFlow(GtkWindow* parent, WebKitWebView* view);
  PrintFlow(const PrintFlow&) = delete;
  PrintFlow& operator=(const PrintFlow&) = delete;

  // Opens the print dialog, or brings the open one forward.
  void print();
  // Prints `view` from now on, the one the window shows now; an open
  // dialog's answer prints it too. The same rule for its lifetime holds.
  void follow(WebKitWebView* view);

 private:
  static gboolean on_page_asks(WebKitWebView* view, WebKitPrintOperation* operation,
                               PrintFlow* self);
  static void on_response(GtkDialog* dialog, int response, PrintFlow* self);

  GtkWindow* parent_;
  WebKitWebView* view_;
  // The print settings the user chose last in this window.
  GObjectPtr<GtkPrintSettings> settings_;
  // The open print dialog and the watch for its answer; both go when it is
  // answered.
  GObjectPtr<GtkWindow> dialog_;
  std::optional<SignalGuard> response_;
  std::optional<SignalGuard> page_asks_;
};

}  // namespace platform::gtk

// How a window closes (closing.hpp).

#include "closing.hpp"

#include "leave_prompt.hpp"
#include "sources.hpp"

namespace platform::gtk {

Closing::Closing(GtkWindow* window, WebKitWebView* view)
    : window_(window),
      close_request_(connect<&Closing::on_close_request>(window, "close-request", this)) {
  follow(view);
}

void Closing::follow(WebKitWebView* view) {
  view_ = view;
  view_signals_.clear();
  view_signals_.push_back(connect<&Closing::on_web_view_close>(view, "close", this));
  view_signals_.push_back(connect<&Closing::on_script_dialog>(view, "script-dialog", this));
  if (asked_) try_close();
}

void Closing::try_close() {
  // A web process that no longer answers cannot run the page's prompt, and
  // must not keep the window open.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    close_soon();
    return;
  }
  asked_ = true;
  webkit_web_view_try_close(view_);
}

gboolean Closing::on_close_request(GtkWindow*, Closing* self) {
  if (self->closing_) return FALSE;
  self->try_close();
  return TRUE;
}

void Closing::on_web_view_close(WebKitWebView*, Closing* self) {
  // The page agreed to be left.
  self->asked_ = false;
  self->close_soon();
}

void Closing::close_soon() {
  // The window goes from the main loop, once the engine has finished the
  // signal it emits on the web view that closing destroys, and never from
  // inside the window's own close request.
  closing_ = true;
  // The task holds its own reference; GTK ignores a close of a window that
  // was destroyed meanwhile.
  when_idle([window = GObjectPtr<GtkWindow>::retain(window_)] { gtk_window_close(window.get()); });
}

gboolean Closing::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, Closing* self) {
  // Alerts and the page's own questions keep the engine's dialogs.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  ask_before_leaving(self->window_, dialog);
  return TRUE;
}

}  // namespace platform::gtk

// A shell window (window.hpp): its widgets and shown view, the hand-over to
// the standby view, the Window requests, closing, and the shown view's
// smaller signals (dialogs, context menu, permissions, mouse buttons).

#include "window.hpp"

#include <utility>

#include "accessible_names.hpp"
#include "activation.hpp"
#include "context_menu.hpp"
#include "display.hpp"
#include "leave_prompt.hpp"
#include "menu_bar.hpp"
#include "platform/assets.hpp"
#include "sources.hpp"

namespace platform::gtk {

ShellWindow::ShellWindow(const WindowContext& context, WindowSettings settings,
                         const url::Url& initial_url)
    : context_(context), settings_(std::move(settings)) {
  page_ = std::make_unique<PageView>(context_, settings_);
  page_->carry_pages([this] { page_finished(); },
                     {.wanted =
                          [this](const url::Url& target) {
                            return standby_ && standby_->wanted(page_url(), target);
                          },
                      .take =
                          [this](const url::Url& target) {
                            return standby_ && standby_->take(page_url(), target);
                          }});
  attach_view();

  window_ = GTK_WINDOW(gtk_application_window_new(context_.application));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  // The widget name carries the label so that the window can be told apart
  // in the widget inspector and in tests.
  gtk_widget_set_name(GTK_WIDGET(window_), settings_.label.c_str());
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_default_size(window_, settings_.inner_size.width, settings_.inner_size.height);
  // The find bar sits above the page and takes no room while it is hidden.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  find_bar_ = std::make_unique<FindBar>(GTK_BOX(column), web_view());
  pages_ = new_layout_overlay();
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(pages_));
  if (is_asset_url(context_.asset_scheme, initial_url)) {
    make_standby();
    // The shown view lies over the standby view, and its size request
    // counts as it would alone.
    gtk_overlay_add_overlay(pages_, GTK_WIDGET(web_view()));
    gtk_overlay_set_measure_overlay(pages_, GTK_WIDGET(web_view()), TRUE);
  } else {
    gtk_overlay_set_child(pages_, GTK_WIDGET(web_view()));
  }
  gtk_window_set_child(window_, column);
  printing_ = std::make_unique<PrintFlow>(window_, web_view());
  focus_ = std::make_unique<KeyboardFocus>(window_, web_view(), *find_bar_);
  signals_.push_back(connect<&ShellWindow::on_destroy>(window_, "destroy", this));
  signals_.push_back(connect<&ShellWindow::on_close_request>(window_, "close-request", this));
  signals_.push_back(connect<&ShellWindow::on_realize>(window_, "realize", this, G_CONNECT_AFTER));

  webkit_web_view_load_uri(web_view(), std::string(initial_url.href()).c_str());
  gtk_window_present(window_);
}

void ShellWindow::on_first_paint(GdkFrameClock*, ShellWindow* self) {
  self->first_paint_.reset();
  if (self->standby_) self->standby_->start();
}

void ShellWindow::make_standby() {
  standby_ = std::make_unique<StandbyView>(
      context_, settings_,
      [this](std::unique_ptr<PageView> next) {
        show_page(std::move(next));
        // Its view is the shown one now; nothing is left to hand over.
        standby_.reset();
      },
      [this] { page_finished(); },
      // The standby view never got ready: the shown view loads the page.
      [this](const url::Url& target) { load(target); });
  // Beneath the shown view until its page commits, with the same size and
  // mapped, so that the page it takes starts as a shown page does (its
  // width known, its document visible); out of reach of the keyboard, the
  // pointer and screen readers meanwhile.
  GtkWidget* standby = GTK_WIDGET(standby_->view());
  gtk_widget_set_can_focus(standby, FALSE);
  gtk_widget_set_can_target(standby, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(standby), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  gtk_overlay_set_child(pages_, standby);
}

ShellWindow::~ShellWindow() {
  // Disconnect before the widgets go, so no handler reaches a dead object.
  signals_.clear();
  view_signals_.clear();
  first_paint_.reset();
  focus_.reset();
  printing_.reset();
  find_bar_.reset();
  standby_.reset();
  page_.reset();
  if (window_ != nullptr) {
    GtkWindow* window = std::exchange(window_, nullptr);
    gtk_window_destroy(window);
  }
}

void ShellWindow::attach_view() {
  view_signals_.clear();
  view_signals_.push_back(connect<&ShellWindow::on_web_view_close>(web_view(), "close", this));
  view_signals_.push_back(
      connect<&ShellWindow::on_page_committed>(web_view(), "load-changed", this));
  view_signals_.push_back(
      connect<&ShellWindow::on_script_dialog>(web_view(), "script-dialog", this));
  view_signals_.push_back(connect<&ShellWindow::on_context_menu>(web_view(), "context-menu", this));
  view_signals_.push_back(
      connect<&ShellWindow::on_permission_request>(web_view(), "permission-request", this));
  view_signals_.push_back(connect<&ShellWindow::on_history_changed>(
      webkit_web_view_get_back_forward_list(web_view()), "changed", this));
  // Mouse buttons 8 and 9 are a mouse's back and forward buttons. The view
  // owns the gesture.
  GtkGesture* buttons = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
  view_signals_.push_back(connect<&ShellWindow::on_mouse_button>(buttons, "pressed", this));
  gtk_widget_add_controller(GTK_WIDGET(web_view()), GTK_EVENT_CONTROLLER(buttons));
}

void ShellWindow::show_page(std::unique_ptr<PageView> next) {
  // The new page keeps the keyboard if the old one had it.
  GtkWidget* focus = window_ != nullptr ? gtk_window_get_focus(window_) : nullptr;
  const bool page_focused = focus == nullptr || focus == GTK_WIDGET(web_view()) ||
                            gtk_widget_is_ancestor(focus, GTK_WIDGET(web_view()));
  const std::unique_ptr<PageView> shown = std::exchange(page_, std::move(next));
  WebKitWebView* old_view = shown->view();
  webkit_web_view_set_zoom_level(web_view(), webkit_web_view_get_zoom_level(old_view));
  attach_view();
  GtkWidget* widget = GTK_WIDGET(web_view());
  gtk_widget_set_can_focus(widget, TRUE);
  gtk_widget_set_can_target(widget, TRUE);
  gtk_accessible_reset_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN);
  // The standby view was the one beneath; the view it replaces lay over it.
  gtk_overlay_remove_overlay(pages_, GTK_WIDGET(old_view));
  find_bar_->follow(web_view());
  focus_->follow(web_view());
  printing_->follow(web_view());
  if (page_focused) gtk_widget_grab_focus(GTK_WIDGET(web_view()));
  if (context_.history_changed) context_.history_changed();
  // The page that was asked whether it may be left is gone before it said;
  // the new one is asked.
  if (std::exchange(close_asked_, false)) try_close();
}

void ShellWindow::on_page_committed(WebKitWebView*, WebKitLoadEvent event, ShellWindow* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A page of the program's own that the shown view loaded itself (the
  // standby was not ready yet) leaves the standby with nothing to take.
  const std::optional<url::Url> shown = self->page_url();
  if (shown && !is_asset_url(self->context_.asset_scheme, *shown)) self->end_hand_over();
}

void ShellWindow::end_hand_over() {
  if (!standby_) return;
  // The shown view stays where it lies, over an empty place.
  gtk_overlay_set_child(pages_, nullptr);
  standby_.reset();
}

void ShellWindow::page_finished() {
  if (context_.page_finished) context_.page_finished(GTK_WIDGET(window_));
}

std::optional<url::Url> ShellWindow::page_url_of(WebKitWebView* view) const {
  if (standby_ && view == standby_->view()) return standby_->page_url();
  return page_url();
}

bool ShellWindow::owns_view(WebKitWebView* view) const {
  return view == web_view() || (standby_ && view == standby_->view());
}

Status ShellWindow::usable() const {
  if (window_ == nullptr) return fail("window " + settings_.label + " is gone");
  if (closing_) return fail("window " + settings_.label + " is closing");
  return {};
}

Status ShellWindow::navigate(const url::Url& url) {
  if (Status status = usable(); !status) return status;
  const std::string_view scheme = url.scheme();
  if (!is_page_scheme(scheme) && scheme != context_.asset_scheme) {
    return fail("window " + settings_.label + " cannot load " + std::string(scheme) +
                ": URLs as a page");
  }
  load(url);
  return {};
}

void ShellWindow::load(const url::Url& url) {
  // A page the program asks for wins over whatever the shown page was about
  // to hand over, or about to load itself.
  end_hand_over();
  const std::optional<url::Url> shown = page_url();
  if (shown && is_asset_url(context_.asset_scheme, *shown)) {
    page_->decisions().await_program_navigation(url);
  }
  webkit_web_view_load_uri(web_view(), std::string(url.href()).c_str());
}

Status ShellWindow::reload() {
  if (Status status = usable(); !status) return status;
  end_hand_over();
  webkit_web_view_reload(web_view());
  return {};
}

Status ShellWindow::unminimize() {
  if (Status status = usable(); !status) return status;
  gtk_window_unminimize(window_);
  return {};
}

Status ShellWindow::show() {
  if (Status status = usable(); !status) return status;
  gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
  return {};
}

Status ShellWindow::set_focus() {
  if (Status status = usable(); !status) return status;
  note_focus_request(window_);
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(web_view()));
  return {};
}

void ShellWindow::try_close() {
  // A web process that no longer answers cannot run the page's prompt, and
  // must not keep the window open.
  if (!webkit_web_view_get_is_web_process_responsive(web_view())) {
    close_soon();
    return;
  }
  close_asked_ = true;
  webkit_web_view_try_close(web_view());
}

gboolean ShellWindow::on_close_request(GtkWindow*, ShellWindow* self) {
  if (self->closing_) return FALSE;
  self->try_close();
  return TRUE;
}

void ShellWindow::on_web_view_close(WebKitWebView*, ShellWindow* self) {
  // The page agreed to be left.
  self->close_asked_ = false;
  self->close_soon();
}

void ShellWindow::close_soon() {
  // The window goes from the main loop, once the engine has finished the
  // signal it emits on the web view that closing destroys, and never from
  // inside the window's own close request.
  closing_ = true;
  // The task holds its own reference; GTK ignores a close of a window that
  // was destroyed meanwhile.
  when_idle([window = GObjectPtr<GtkWindow>::retain(window_)] { gtk_window_close(window.get()); });
}

gboolean ShellWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                       ShellWindow* self) {
  // Alerts and the page's own questions keep the engine's dialogs.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  ask_before_leaving(self->window_, dialog);
  return TRUE;
}

bool ShellWindow::can_go_back() const { return page_->decisions().can_go_back(); }

bool ShellWindow::can_go_forward() const { return webkit_web_view_can_go_forward(web_view()); }

void ShellWindow::go_back() {
  if (can_go_back()) webkit_web_view_go_back(web_view());
}

void ShellWindow::go_forward() {
  if (can_go_forward()) webkit_web_view_go_forward(web_view());
}

void ShellWindow::on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                                     ShellWindow* self) {
  if (self->context_.history_changed) self->context_.history_changed();
}

void ShellWindow::zoom(std::optional<detail::ZoomStep> step) {
  const double level =
      step ? detail::next_zoom_level(webkit_web_view_get_zoom_level(web_view()), *step) : 1.0;
  webkit_web_view_set_zoom_level(web_view(), level);
}

void ShellWindow::on_mouse_button(GtkGestureClick* gesture, int, double, double,
                                  ShellWindow* self) {
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  constexpr guint kBackButton = 8;
  constexpr guint kForwardButton = 9;
  if (button == kBackButton) {
    self->go_back();
  } else if (button == kForwardButton) {
    self->go_forward();
  } else {
    return;
  }
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

gboolean ShellWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                      ShellWindow*) {
  drop_unwanted_menu_items(menu, inspector_enabled());
  // An emptied menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean ShellWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                            ShellWindow*) {
  // The engine denies every request nobody answers, except pointer lock,
  // which it grants by default: a page never captures the user's pointer.
  if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

void ShellWindow::on_realize(GtkWidget* widget, ShellWindow* self) {
  // GTK puts the application's menu bar into the window above the web view
  // when it realises the window, before it is shown: the window is made
  // taller by the bar's height so that the page gets the whole inner size.
  gtk_window_set_default_size(self->window_, self->settings_.inner_size.width,
                              self->settings_.inner_size.height + menu_bar_height(self->window_));
  name_menu_bar(self->window_);
  // Launching the standby view's web process holds the main thread for a
  // while, so on X11 it waits until the window's first frame is drawn. On
  // Wayland, GTK says that it draws the window's decorations itself only
  // after that frame; a compositor that decorates windows until told so
  // (sway) shows its title bar meanwhile, and held up by the launch the bar
  // stayed long enough that sway moved the window when it went. There the
  // process starts now.
  if (self->standby_) {
    if (on_wayland_display()) {
      self->standby_->start();
    } else {
      GdkFrameClock* clock =
          gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(widget)));
      self->first_paint_.emplace(connect<&ShellWindow::on_first_paint>(clock, "after-paint", self));
    }
  }
  GdkTexture* icon = self->context_.icon;
  if (icon == nullptr) return;
  // GTK only sets icons found in the icon theme by name; the program's icon
  // is compiled in, so it goes to the surface once GTK has realised it.
  GList icons{.data = icon, .next = nullptr, .prev = nullptr};
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(gtk_native_get_surface(GTK_NATIVE(widget))), &icons);
}

void ShellWindow::on_destroy(GtkWidget*, ShellWindow* self) {
  // GTK is destroying the window (closed by the user or the program): the
  // label is free again from now on.
  self->window_ = nullptr;
  if (self->context_.destroyed) self->context_.destroyed(self);
}

}  // namespace platform::gtk

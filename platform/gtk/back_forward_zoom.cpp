// The shown page's history steps and zoom (back_forward_zoom.hpp).

#include "back_forward_zoom.hpp"

#include <utility>

namespace platform::gtk {

// The callback does not run during construction, so the owner reads can_go_back and can_go_forward
// itself for the first state.
BackForwardZoom::BackForwardZoom(PageView& page, std::function<void()> history_changed)
    : page_(&page), history_changed_(std::move(history_changed)) {
  attach();
}

// `before` must still be alive here, since its zoom level is read from it. The page is switched
// first because attach and the callback both work on page_.
void BackForwardZoom::follow(PageView& page, WebKitWebView* before) {
  page_ = &page;
  webkit_web_view_set_zoom_level(page.view(), webkit_web_view_get_zoom_level(before));
  attach();
  // Another view, another history.
  on_history_changed(nullptr, nullptr, nullptr, this);
}

void BackForwardZoom::attach() {
  WebKitWebView* view = page_->view();
  // Drops the connections to the view followed until now, so its history and mouse buttons no
  // longer act on this object.
  signals_.clear();
  signals_.push_back(connect<&BackForwardZoom::on_history_changed>(
      webkit_web_view_get_back_forward_list(view), "changed", this));
  // Mouse buttons 8 and 9 are a mouse's back and forward buttons. The view
  // owns the gesture.
  GtkGesture* buttons = gtk_gesture_click_new();
  // 0 listens to every button; a click gesture otherwise reacts to the primary one only.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
  // The capture phase sees the press before the web view handles it.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
  signals_.push_back(connect<&BackForwardZoom::on_mouse_button>(buttons, "pressed", this));
  gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(buttons));
}

// The page's decisions answer here, not the engine's own list, which would also count the entry
// kept out of reach. Forward has no such entry and asks the engine.
bool BackForwardZoom::can_go_back() const { return page_->decisions().can_go_back(); }

bool BackForwardZoom::can_go_forward() const {
  return webkit_web_view_can_go_forward(page_->view());
}

void BackForwardZoom::go_back() {
  if (can_go_back()) webkit_web_view_go_back(page_->view());
}

void BackForwardZoom::go_forward() {
  if (can_go_forward()) webkit_web_view_go_forward(page_->view());
}

// The level is kept only in the view, so each step starts from what the view reports.
void BackForwardZoom::zoom(std::optional<detail::ZoomStep> step) {
  WebKitWebView* view = page_->view();
  const double level =
      step ? detail::next_zoom_level(webkit_web_view_get_zoom_level(view), *step) : 1.0;
  webkit_web_view_set_zoom_level(view, level);
}

// The arguments go unused, which lets follow call this directly with nulls.
void BackForwardZoom::on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*,
                                         gpointer, BackForwardZoom* self) {
  if (self->history_changed_) self->history_changed_();
}

void BackForwardZoom::on_mouse_button(GtkGestureClick* gesture, int, double, double,
                                      BackForwardZoom* self) {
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
  // Claimed even when no step was possible; other buttons returned above and stay with the page.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

}  // namespace platform::gtk

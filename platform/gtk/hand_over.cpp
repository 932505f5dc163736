// A window's hand-over of its first web page (hand_over.hpp).

#include "hand_over.hpp"

#include <utility>

#include "platform/assets.hpp"
#include "wayland_display.hpp"

namespace platform::gtk {

HandOver::HandOver(const WindowContext& context, const WindowSettings& settings, GtkOverlay* pages,
                   PageView& shown, Window window)
    : asset_scheme_(context.asset_scheme),
      side_by_side_(context.side_by_side),
      pages_(GObjectPtr<GtkOverlay>::retain(pages)),
      shown_(shown),
      window_(std::move(window)),
      standby_(
          context, settings, [this](std::unique_ptr<PageView> next) { swap(std::move(next)); },
          window_.finished,
          [this](const url::Url& target) {
            // Kept here, since the window lets this object go.
            const auto in_place = window_.in_place;
            in_place(target);
          }),
      shown_committed_(connect<&HandOver::on_shown_committed>(shown.view(), "load-changed", this)) {
  // Beneath the shown view until its page commits, with the same size and
  // mapped, so that the page it takes starts as a shown page does (its
  // width known, its document visible); out of reach of the keyboard, the
  // pointer and screen readers meanwhile.
  GtkWidget* standby = GTK_WIDGET(standby_.view());
  gtk_widget_set_can_focus(standby, FALSE);
  gtk_widget_set_can_target(standby, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(standby), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  gtk_overlay_set_child(pages_.get(), standby);
  // The shown view lies over the standby view, and its size request
  // counts as it would alone.
  gtk_overlay_add_overlay(pages_.get(), GTK_WIDGET(shown.view()));
  gtk_overlay_set_measure_overlay(pages_.get(), GTK_WIDGET(shown.view()), TRUE);
}

HandOver::~HandOver() {
  // A hand-over that ends without a swap leaves the shown view where it
  // lies, over an empty place.
  if (!swapped_) gtk_overlay_set_child(pages_.get(), nullptr);
}

void HandOver::realized(GtkWidget* window) {
  // Launching the standby view's web process holds the main thread for a
  // while, so on X11 with few processors it waits until the window's first
  // frame is drawn; with enough of them the process starts beside the first
  // one at once. On Wayland, GTK says that it draws the window's decorations
  // itself only after that frame; a compositor that decorates windows until
  // told so (sway) shows its title bar meanwhile, and held up by the launch
  // the bar stayed long enough that sway moved the window when it went.
  // There the process starts now.
  if (side_by_side_ || on_wayland_display()) {
    standby_.start();
    return;
  }
  GdkFrameClock* clock = gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(window)));
  first_paint_.emplace(connect<&HandOver::on_first_paint>(clock, "after-paint", this));
}

void HandOver::on_first_paint(GdkFrameClock*, HandOver* self) {
  self->first_paint_.reset();
  self->standby_.start();
}

bool HandOver::shows_packaged_page() const {
  const std::optional<url::Url> shown = shown_.page_url();
  return shown && is_asset_url(asset_scheme_, *shown);
}

bool HandOver::wanted(const url::Url& target) const {
  return shows_packaged_page() && is_web_scheme(target.scheme()) && standby_.can_take();
}

void HandOver::take(const url::Url& target) { standby_.take(target); }

void HandOver::on_shown_committed(WebKitWebView*, WebKitLoadEvent event, HandOver* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A page of the web that the shown view loaded itself (the standby was
  // not ready yet) leaves the standby with nothing to take.
  if (self->shows_packaged_page()) return;
  const auto ended = self->window_.ended;
  ended();
}

void HandOver::swap(std::unique_ptr<PageView> next) {
  WebKitWebView* old_view = shown_.view();
  // The new page keeps the keyboard if the old one had it.
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(old_view));
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  const bool page_focused = focus == nullptr || focus == GTK_WIDGET(old_view) ||
                            gtk_widget_is_ancestor(focus, GTK_WIDGET(old_view));
  GtkWidget* widget = GTK_WIDGET(next->view());
  gtk_widget_set_can_focus(widget, TRUE);
  gtk_widget_set_can_target(widget, TRUE);
  gtk_accessible_reset_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN);
  // The standby view was the one beneath; the view it replaces lay over it.
  gtk_overlay_remove_overlay(pages_.get(), GTK_WIDGET(old_view));
  swapped_ = true;
  // Kept here, since the window lets this object go once it has the view.
  const auto shown = window_.shown;
  shown(std::move(next));
  if (page_focused) gtk_widget_grab_focus(widget);
}

}  // namespace platform::gtk

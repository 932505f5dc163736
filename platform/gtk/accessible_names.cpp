// What a screen reader reads for the widgets that hold a window's pages
// (accessible_names.hpp).

#include "accessible_names.hpp"

#include <memory>

#include "gobject.hpp"

namespace platform::gtk {

#if !GTK_CHECK_VERSION(4, 14, 0)
namespace {

// Follows a view's title; owned by the view.
class TitleAsName {
 public:
  explicit TitleAsName(WebKitWebView* view)
      : title_(connect<&TitleAsName::on_title>(view, "notify::title", this)) {
    on_title(view, nullptr, this);
  }

 private:
  static void on_title(WebKitWebView* view, GParamSpec*, TitleAsName*) {
    const char* title = webkit_web_view_get_title(view);
    if (title != nullptr && *title != '\0') {
      gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, title,
                                     -1);
    } else {
      gtk_accessible_reset_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL);
    }
  }

  SignalGuard title_;
};

}  // namespace
#endif

void name_after_page_title([[maybe_unused]] WebKitWebView* view) {
  // From GTK 4.14 on the page's document, under the view, carries the
  // page's title, and the view is WebKit's own.
#if !GTK_CHECK_VERSION(4, 14, 0)
  attach_data(view, "platform-title-as-name", std::make_unique<TitleAsName>(view));
#endif
}

GtkOverlay* new_layout_overlay() {
#if GTK_CHECK_VERSION(4, 14, 0)
  // An overlay's own role is silent here: as a group, Orca says "grouping"
  // as the focus enters it.
  return GTK_OVERLAY(gtk_overlay_new());
#else
  return GTK_OVERLAY(
      g_object_new(GTK_TYPE_OVERLAY, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
#endif
}

}  // namespace platform::gtk

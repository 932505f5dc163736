// One web view of a window and what belongs to it alone (page_view.hpp).

#include "page_view.hpp"

#include <utility>

#include "accessible_names.hpp"
#include "context_menu.hpp"
#include "renderer.hpp"
#include "sources.hpp"
#include "window_context.hpp"

namespace platform::gtk {

PageView::PageView(const WindowContext& context, const WindowSettings& settings)
    : settings_(settings), asset_scheme_(context.asset_scheme) {
  scripts_ =
      std::make_unique<PageScripts>(context.app, context.commands, settings.label,
                                    settings.initialization_script, [this] { return page_url(); });
  // The window's widgets hold the view; this object keeps its own
  // reference so that a view taken out of them stays usable until it goes.
  view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.web_context, "user-content-manager",
      scripts_->content_manager(), "network-session", context.network_session, nullptr)));
  // Every new-window request reaches the program's handler, with or without
  // a user gesture: the program decides what happens to its URL, and no
  // window is ever opened for it.
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);
  webkit_settings_set_enable_developer_extras(web_settings, inspector_enabled());
  choose_page_rendering(web_settings, context.software_gl);
  if (settings.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), settings.min_inner_size->width,
                                settings.min_inner_size->height);
  }
  gtk_widget_set_vexpand(GTK_WIDGET(view_.get()), TRUE);
  name_after_page_title(view_.get());
  process_end_.emplace(
      connect<&PageView::on_process_ended>(view_.get(), "web-process-terminated", this));
}

PageView::~PageView() {
  // The parts let go of the view at once; the view itself goes from the
  // main loop, since this may run inside one of its own signals.
  process_end_.reset();
  loads_.reset();
  decisions_.reset();
  scripts_.reset();
  when_idle([view = std::move(view_)] {});
}

void PageView::carry_pages(std::function<void()> finished,
                           NavigationDecisions::HandOver hand_over) {
  // The decisions see a commit or a crash before the program hears of it.
  decisions_ = std::make_unique<NavigationDecisions>(view_.get(), scripts_->content_manager(),
                                                     settings_.handlers, scripts_->secret(),
                                                     asset_scheme_, std::move(hand_over));
  loads_ = std::make_unique<PageLoads>(view_.get(), settings_.label, settings_.handlers,
                                       std::move(finished));
}

void PageView::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                PageView* self) {
  // The decisions forget the loads of the process that is gone before the
  // program hears of its end, which may load the page again.
  if (self->decisions_) self->decisions_->process_ended(reason);
  if (self->loads_) {
    self->loads_->process_ended(reason);
  } else if (const auto ended = std::exchange(self->process_ended_, {})) {
    ended();
  }
}

}  // namespace platform::gtk

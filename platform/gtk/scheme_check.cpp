// Whether the desktop hands the program's URL schemes to it
// (scheme_check.hpp).

#include "scheme_check.hpp"

#include <utility>

#include "platform/log.hpp"
#include "sources.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::desktop";

}  // namespace

SchemeCheck::SchemeCheck(std::vector<std::string> schemes, std::string desktop_id)
    : schemes_(std::move(schemes)), desktop_id_(std::move(desktop_id)) {}

void SchemeCheck::page_finished(GtkWidget* window) {
  if (started_) return;
  started_ = true;
  // The lookup reads the shared MIME database and the XDG application
  // folders on GIO's worker thread and watches those folders; it calls no
  // service on the session bus and starts none. It still takes the
  // processor for a moment, so it comes after what the first screen needs:
  // once the window has painted the finished page, and then only when the
  // main loop has nothing of higher priority (input, drawing) to do.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (clock == nullptr) {
    check_when_idle();
    return;
  }
  first_paint_.emplace(connect<&SchemeCheck::on_first_paint>(clock, "after-paint", this));
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

void SchemeCheck::on_first_paint(GdkFrameClock*, SchemeCheck* self) {
  self->first_paint_.reset();
  self->check_when_idle();
}

void SchemeCheck::check_when_idle() {
  when_idle(
      alive_, [this] { check(); }, G_PRIORITY_LOW);
}

void SchemeCheck::check() {
  // The lookup reads the MIME databases on GIO's worker thread; only its
  // answer comes back to the main loop.
  for (const std::string& scheme : schemes_) {
    auto ready = when_ready(
        [this, alive = std::weak_ptr<void>(alive_), scheme](GObject*, GAsyncResult* result) {
          GErrorPtr error;
          GObjectPtr<GAppInfo> handler =
              adopt(g_app_info_get_default_for_uri_scheme_finish(result, error.out()));
          if (alive.expired()) return;
          found(scheme, handler.get(), error ? error.message() : std::string());
        });
    g_app_info_get_default_for_uri_scheme_async(scheme.c_str(), nullptr, ready.callback,
                                                ready.data);
  }
}

void SchemeCheck::found(const std::string& scheme, GAppInfo* handler, const std::string& error) {
  const std::string fix =
      "; fix with: xdg-mime default " + desktop_id_ + " x-scheme-handler/" + scheme;
  if (handler == nullptr) {
    status_ = scheme + ": links: no handler";
    log::warn(kLogTarget, "no program opens " + scheme + ": links (" + error + ")" + fix);
    return;
  }
  const char* id = g_app_info_get_id(handler);
  const std::string handler_id = id != nullptr ? id : "";
  if (handler_id == desktop_id_) {
    status_ = scheme + ": links: this program (" + desktop_id_ + ")";
    return;
  }
  const std::string named =
      log::quoted(g_app_info_get_name(handler)) + " (" + log::quoted(handler_id) + ")";
  status_ = scheme + ": links: another program, " + named;
  log::warn(kLogTarget, scheme + ": links open " + named + " instead of this program" + fix);
}

}  // namespace platform::gtk

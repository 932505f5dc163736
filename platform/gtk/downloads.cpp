// Downloads of every window (downloads.hpp).

#include "downloads.hpp"

#include <glib/gstdio.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::downloads";
// The key under which a kept download holds its watch.
constexpr const char* kWatchKey = "platform-download-watch";

// The XDG download folder, or ~/Downloads where the user has none.
std::filesystem::path download_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// What a kept download remembers until it ends; owned by the download.
struct DownloadWatch {
  std::function<void(const DownloadOutcome&)> report;
  std::string file_name;
  std::string path;
  bool failed = false;
  // The download's own signals; they end with it, before the watch goes.
  std::vector<SignalGuard> signals;
};

DownloadWatch* watch_of(WebKitDownload* download) {
  return attached_data<DownloadWatch>(download, kWatchKey);
}

}  // namespace

Downloads::Downloads(WebKitNetworkSession* session,
                     std::function<ShellWindow*(WebKitWebView* view)> window_for_view)
    : window_for_view_(std::move(window_for_view)),
      started_(connect<&Downloads::on_started>(session, "download-started", this)) {}

void Downloads::on_started(WebKitNetworkSession*, WebKitDownload* download, Downloads* self) {
  // Which window's page started the download decides, never the URL of the
  // file: a product page may export from anywhere.
  WebKitWebView* view = webkit_download_get_web_view(download);
  ShellWindow* window = view != nullptr ? self->window_for_view_(view) : nullptr;
  const WebViewHandlers* handlers = window != nullptr ? &window->handlers() : nullptr;
  if (handlers == nullptr || !handlers->on_download ||
      !handlers->on_download(window->page_url_of(view))) {
    log::info(kLogTarget, "refused a download that no product page started");
    webkit_download_cancel(download);
    return;
  }
  DownloadWatch* watch = attach_data(
      download, kWatchKey,
      std::make_unique<DownloadWatch>(DownloadWatch{
          .report = handlers->on_download_finished, .file_name = {}, .path = {}, .signals = {}}));
  webkit_download_set_allow_overwrite(download, FALSE);
  // The download owns the watch, and these connections end with it.
  watch->signals.push_back(
      connect<&Downloads::on_destination>(download, "decide-destination", self));
  watch->signals.push_back(connect<&Downloads::on_failed>(download, "failed", self));
  watch->signals.push_back(connect<&Downloads::on_finished>(download, "finished", self));
}

gboolean Downloads::on_destination(WebKitDownload* download, const char* suggested_name,
                                   Downloads* self) {
  DownloadWatch* watch = watch_of(download);
  const std::filesystem::path folder = download_folder();
  // Without the folder the engine fails the download when it writes, which
  // reports the failure; the reason is only known here.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    log::warn(kLogTarget, "cannot make the download folder " + log::quoted(folder.string()) + ": " +
                              g_strerror(errno));
  }
  const std::string name = detail::unique_file_name(
      suggested_name != nullptr ? suggested_name : "", [&](const std::string& candidate) {
        const std::filesystem::path path = folder / candidate;
        return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) ||
               self->in_progress_.contains(path.string());
      });
  watch->file_name = name;
  watch->path = (folder / name).string();
  self->in_progress_.insert(watch->path);
  webkit_download_set_destination(download, watch->path.c_str());
  return TRUE;
}

void Downloads::on_failed(WebKitDownload* download, GError* error, Downloads* self) {
  DownloadWatch* watch = watch_of(download);
  watch->failed = true;
  self->in_progress_.erase(watch->path);
  const std::string message =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  log::warn(kLogTarget, "a download failed: " + message);
  if (watch->report) {
    watch->report(DownloadOutcome{.file_name = watch->file_name, .saved_path = fail(message)});
  }
}

void Downloads::on_finished(WebKitDownload* download, Downloads* self) {
  DownloadWatch* watch = watch_of(download);
  // The engine reports a failed download as finished too.
  if (watch->failed) return;
  self->in_progress_.erase(watch->path);
  if (watch->report) {
    watch->report(DownloadOutcome{.file_name = watch->file_name, .saved_path = watch->path});
  }
}

}  // namespace platform::gtk

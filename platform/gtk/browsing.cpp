// What a browser window does for its user beyond showing pages: the find
// bar, downloads, the context menu and the inspector switch.

#include <glib/gstdio.h>

#include <cerrno>
#include <filesystem>

#include "app.hpp"
#include "page_tools.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::downloads";

// Reports every download link to a blob: or data: URL that the top frame
// follows, just before the engine asks where the navigation may go. Links
// the user clicks pass the document; links a script makes and clicks
// often never join it, so their click() is watched too.
constexpr std::string_view kDownloadLinkScript = R"js(;(function (secret, handlerName) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[handlerName];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var Anchor = window.HTMLAnchorElement;
  var hasAttribute = Element.prototype.hasAttribute;
  var closest = Element.prototype.closest;
  function report(link) {
    if (!(link instanceof Anchor) || !hasAttribute.call(link, 'download')) return;
    var href = link.href;
    if (/^(blob|data):/i.test(href)) post(secret + ' ' + href);
  }
  var click = Anchor.prototype.click;
  Anchor.prototype.click = function () {
    if (!this.isConnected) report(this);
    return click.apply(this, arguments);
  };
  document.addEventListener('click', function (event) {
    if (event.target instanceof Element) report(closest.call(event.target, 'a'));
  }, true);
})(__SECRET__, __HANDLER__);
)js";

std::string json_string(std::string_view text) {
  // The secret is hex and the handler name a fixed word; quoting them as
  // script strings only needs the quotes.
  return "\"" + std::string(text) + "\"";
}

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
  return static_cast<DownloadWatch*>(g_object_get_data(G_OBJECT(download), "ostrel-download"));
}

}  // namespace

std::string download_link_script(std::string_view secret) {
  std::string script(kDownloadLinkScript);
  script.replace(script.find("__SECRET__"), 10, json_string(secret));
  script.replace(script.find("__HANDLER__"), 11, json_string(kDownloadLinkHandlerName));
  return script;
}

bool inspector_enabled() {
#ifdef OSTREL_WEB_INSPECTOR
  return true;
#else
  return false;
#endif
}

void drop_unwanted_menu_items(WebKitContextMenu* menu, bool inspector) {
  std::vector<WebKitContextMenuItem*> unwanted;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        unwanted.push_back(item);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        if (!inspector) unwanted.push_back(item);
        break;
      default:
        break;
    }
  }
  for (WebKitContextMenuItem* item : unwanted) webkit_context_menu_remove(menu, item);
  // Separators left at either end or next to each other by the removals go
  // too: a separator stays only between two items.
  std::vector<WebKitContextMenuItem*> separators;
  WebKitContextMenuItem* pending = nullptr;
  bool after_item = false;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    if (!webkit_context_menu_item_is_separator(item)) {
      pending = nullptr;
      after_item = true;
    } else if (!after_item) {
      separators.push_back(item);
    } else {
      pending = item;
      after_item = false;
    }
  }
  if (pending != nullptr) separators.push_back(pending);
  for (WebKitContextMenuItem* item : separators) webkit_context_menu_remove(menu, item);
}

// ---- Find bar -------------------------------------------------------------

void ShellWindow::build_find_bar(GtkWidget* column) {
  find_entry_ = GTK_SEARCH_ENTRY(gtk_search_entry_new());
  gtk_widget_set_size_request(GTK_WIDGET(find_entry_), 240, -1);
  find_matches_ = GTK_LABEL(gtk_label_new(""));
  gtk_widget_set_name(GTK_WIDGET(find_matches_), "find-matches");
  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic");
  gtk_widget_set_tooltip_text(previous, "Find Previous");
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic");
  gtk_widget_set_tooltip_text(next, "Find Next");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(row), GTK_WIDGET(find_entry_));
  gtk_box_append(GTK_BOX(row), GTK_WIDGET(find_matches_));
  gtk_box_append(GTK_BOX(row), previous);
  gtk_box_append(GTK_BOX(row), next);

  find_bar_ = GTK_SEARCH_BAR(gtk_search_bar_new());
  gtk_widget_set_name(GTK_WIDGET(find_bar_), "find-bar");
  gtk_search_bar_set_child(find_bar_, row);
  gtk_search_bar_connect_entry(find_bar_, GTK_EDITABLE(find_entry_));
  gtk_search_bar_set_show_close_button(find_bar_, TRUE);
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(find_bar_));

  // The entry's own keys: Return and Ctrl+G go to the next match,
  // Shift+Return and Ctrl+Shift+G to the previous one, Escape closes.
  signals_.push_back(connect<&ShellWindow::on_find_changed>(find_entry_, "search-changed", this));
  signals_.push_back(connect<&ShellWindow::on_find_next>(find_entry_, "activate", this));
  signals_.push_back(connect<&ShellWindow::on_find_next>(find_entry_, "next-match", this));
  signals_.push_back(connect<&ShellWindow::on_find_previous>(find_entry_, "previous-match", this));
  signals_.push_back(connect<&ShellWindow::on_find_stopped>(find_entry_, "stop-search", this));
  signals_.push_back(connect<&ShellWindow::on_find_next_clicked>(next, "clicked", this));
  signals_.push_back(connect<&ShellWindow::on_find_previous_clicked>(previous, "clicked", this));
  signals_.push_back(
      connect<&ShellWindow::on_find_bar_shown>(find_bar_, "notify::search-mode-enabled", this));
}

void ShellWindow::show_find_bar() {
  gtk_search_bar_set_search_mode(find_bar_, TRUE);
  gtk_widget_grab_focus(GTK_WIDGET(find_entry_));
  // The text of the last search is kept and selected, ready to be replaced.
  gtk_editable_select_region(GTK_EDITABLE(find_entry_), 0, -1);
}

void ShellWindow::find_again(bool backwards) {
  if (!gtk_search_bar_get_search_mode(find_bar_)) show_find_bar();
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  if (webkit_find_controller_get_search_text(finder) == nullptr) {
    on_find_changed(find_entry_, this);
    return;
  }
  if (backwards) {
    webkit_find_controller_search_previous(finder);
  } else {
    webkit_find_controller_search_next(finder);
  }
}

void ShellWindow::on_find_changed(GtkSearchEntry* entry, ShellWindow* self) {
  WebKitFindController* finder = webkit_web_view_get_find_controller(self->view_);
  const char* text = gtk_editable_get_text(GTK_EDITABLE(entry));
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(finder);
    gtk_label_set_text(self->find_matches_, "");
    return;
  }
  constexpr guint kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  constexpr guint kMaxMatches = 1000;
  webkit_find_controller_search(finder, text, kOptions, kMaxMatches);
  webkit_find_controller_count_matches(finder, text, kOptions, kMaxMatches);
}

void ShellWindow::on_find_next(GtkSearchEntry*, ShellWindow* self) { self->find_again(false); }

void ShellWindow::on_find_next_clicked(GtkButton*, ShellWindow* self) { self->find_again(false); }

void ShellWindow::on_find_previous_clicked(GtkButton*, ShellWindow* self) {
  self->find_again(true);
}

void ShellWindow::on_find_previous(GtkSearchEntry*, ShellWindow* self) { self->find_again(true); }

void ShellWindow::on_find_stopped(GtkSearchEntry*, ShellWindow* self) {
  gtk_search_bar_set_search_mode(self->find_bar_, FALSE);
}

void ShellWindow::on_find_bar_shown(GObject*, GParamSpec*, ShellWindow* self) {
  if (gtk_search_bar_get_search_mode(self->find_bar_)) return;
  // Closing the bar clears the highlights and gives the page the keyboard.
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(self->view_));
  gtk_widget_grab_focus(GTK_WIDGET(self->view_));
}

void ShellWindow::on_matches_counted(WebKitFindController*, guint count, ShellWindow* self) {
  const std::string text = count == 1 ? "1 match" : std::to_string(count) + " matches";
  gtk_label_set_text(self->find_matches_, text.c_str());
}

void ShellWindow::on_text_not_found(WebKitFindController*, ShellWindow* self) {
  gtk_label_set_text(self->find_matches_, "No matches");
}

// ---- Downloads -------------------------------------------------------------

void GtkShellApp::on_download_started(WebKitNetworkSession*, WebKitDownload* download,
                                      GtkShellApp* self) {
  // Which window's page started the download decides, never the URL of the
  // file: a product page may export from anywhere.
  WebKitWebView* view = webkit_download_get_web_view(download);
  ShellWindow* window = view != nullptr ? self->window_for_view(view) : nullptr;
  const WebViewHandlers* handlers = window != nullptr ? &window->handlers() : nullptr;
  if (handlers == nullptr || !handlers->on_download || !handlers->on_download(window->page_url())) {
    log::info(kLogTarget, "refused a download that no product page started");
    webkit_download_cancel(download);
    return;
  }
  auto* watch = new DownloadWatch{
      .report = handlers->on_download_finished, .file_name = {}, .path = {}, .signals = {}};
  g_object_set_data_full(G_OBJECT(download), "ostrel-download", watch,
                         [](gpointer data) { delete static_cast<DownloadWatch*>(data); });
  webkit_download_set_allow_overwrite(download, FALSE);
  // The download owns the watch, and these connections end with it.
  watch->signals.push_back(
      connect<&GtkShellApp::on_download_destination>(download, "decide-destination", self));
  watch->signals.push_back(connect<&GtkShellApp::on_download_failed>(download, "failed", self));
  watch->signals.push_back(connect<&GtkShellApp::on_download_finished>(download, "finished", self));
}

gboolean GtkShellApp::on_download_destination(WebKitDownload* download, const char* suggested_name,
                                              GtkShellApp* self) {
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
               self->downloads_in_progress_.contains(path.string());
      });
  watch->file_name = name;
  watch->path = (folder / name).string();
  self->downloads_in_progress_.insert(watch->path);
  webkit_download_set_destination(download, watch->path.c_str());
  return TRUE;
}

void GtkShellApp::on_download_failed(WebKitDownload* download, GError* error, GtkShellApp* self) {
  DownloadWatch* watch = watch_of(download);
  watch->failed = true;
  self->downloads_in_progress_.erase(watch->path);
  const std::string message =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  log::warn(kLogTarget, "a download failed: " + message);
  if (watch->report) {
    watch->report(DownloadOutcome{.file_name = watch->file_name, .saved_path = fail(message)});
  }
}

void GtkShellApp::on_download_finished(WebKitDownload* download, GtkShellApp* self) {
  DownloadWatch* watch = watch_of(download);
  // The engine reports a failed download as finished too.
  if (watch->failed) return;
  self->downloads_in_progress_.erase(watch->path);
  if (watch->report) {
    watch->report(DownloadOutcome{.file_name = watch->file_name, .saved_path = watch->path});
  }
}

}  // namespace platform::gtk

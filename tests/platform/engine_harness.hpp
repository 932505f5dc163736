#pragma once

// What the engine tests share: the running application, the loopback
// servers, a record of everything the platform reported to the program, and
// helpers that wait on the main loop and run script in a window's page.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace engine {

// A loopback HTTP server with pages set by the tests; it records every path
// it was asked for.
class LoopbackServer {
 public:
  // Plain HTTP, or HTTPS with `certificate`.
  explicit LoopbackServer(GTlsCertificate* certificate = nullptr);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>" (https with a certificate)
  const std::string& origin() const { return origin_; }
  void page(const std::string& path, std::string html) { pages_[path] = std::move(html); }
  // `path` answers with a redirect to `to`.
  void redirect(const std::string& path, std::string to) { redirects_[path] = std::move(to); }
  int requests_for(const std::string& path) const;
  // The answers to `path` wait from now on until release() (or the
  // server's end).
  void hold(const std::string& path) { held_paths_.insert(path); }
  void release();

 private:
  static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer self);
  SoupServer* server_;
  std::string origin_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> redirects_;
  std::vector<std::string> requests_;
  std::set<std::string> held_paths_;
  std::vector<SoupServerMessage*> held_;
};

struct PageLoad {
  std::string label;
  std::string url;
  platform::PageLoadEvent event;
};

struct LoadFailure {
  std::string url;
  platform::LoadFailureKind kind;
};

struct SecondLaunch {
  std::vector<std::string> argv;
  std::string cwd;
};

// Everything the platform handed to the program.
struct Record {
  std::vector<platform::CommandCall> calls;
  std::vector<PageLoad> loads;
  std::vector<LoadFailure> load_failures;
  std::vector<std::string> navigations;
  // Navigations to URLs containing "judged", with the frame each time the
  // program was asked.
  std::vector<std::pair<std::string, platform::Frame>> frames;
  std::vector<std::string> new_windows;
  std::vector<std::string> menu_ids;
  std::vector<SecondLaunch> second_launches;
  std::vector<std::vector<std::string>> deep_link_batches;
  int activations = 0;
  // Pages asked about downloads (empty: no page yet), and how kept ones ended.
  std::vector<std::string> download_pages;
  std::vector<platform::DownloadOutcome> downloads;
};

struct Environment {
  platform::App* app = nullptr;
  LoopbackServer* product = nullptr;
  LoopbackServer* foreign = nullptr;
  std::filesystem::path root;  // private HOME and XDG folders live here
  std::string self_path;       // this test program, for second copies
  Record record;
  // Stops the notification daemon and starts a new owner of its bus name,
  // python3-dbusmock's template with `parameters` (JSON; "{}": its defaults).
  std::function<void(const std::string& parameters)> replace_notification_daemon;
};
Environment& env();

// Gives the notification daemon's Notify the Python `code` of a
// python3-dbusmock method, until the daemon is replaced.
bool replace_notify_method(const char* code);

// Iterates the main loop until `done` holds or the deadline passes.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Creates a window whose handlers write into the record; navigations to a
// URL containing "blocked" are cancelled, those to a URL containing "judged"
// load only into a subframe (decided once the frame is known), and every
// load failure is taken over (no engine error page).
platform::Window* open_window(const std::string& label, const std::string& url,
                              const std::string& initialization_script = "");
WebKitWebView* view_of(const std::string& label);
GtkWindow* gtk_window_of(const std::string& label);
void close_all_windows();

// Waits for the window's next Finished load of `url` (any URL when empty).
bool wait_for_load(const std::string& label, const std::string& url = "");

// Runs `body` as an async function in the window's top frame and returns
// its JSON result; a script error comes back as {"script_error": message}.
nlohmann::json run_js(const std::string& label, const std::string& body);
// The same in any web view, shell window or not.
nlohmann::json run_js_in(WebKitWebView* view, const std::string& body);

}  // namespace engine

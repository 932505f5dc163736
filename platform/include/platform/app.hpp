#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/command.hpp"
#include "platform/log.hpp"
#include "platform/manifest.hpp"
#include "platform/menu.hpp"
#include "platform/result.hpp"
#include "platform/state.hpp"
#include "platform/window.hpp"
#include "url/url.hpp"

namespace platform {

// The running application, handed to the setup hook, to every listener and
// to the command handler. It outlives every window and task.
class App {
 public:
  virtual ~App() = default;

  virtual const Manifest& manifest() const = 0;
  virtual StateRegistry& state() = 0;

  // Windows. A created window is shown; its label must be unused.
  virtual Window* get_window(std::string_view label) = 0;
  virtual Result<Window*> create_window(WindowSettings settings) = 0;

  // The asset scheme's root: asset_url(manifest().asset_scheme, "/").
  virtual const url::Url& asset_root() const = 0;

  // Runs `task` later on the main loop, after the caller has returned.
  virtual void spawn(std::function<void()> task) = 0;

  // Menus: install for every window; one application-wide listener.
  virtual Status set_menu(const Menu& menu) = 0;
  virtual void on_menu_event(std::function<void(App& app, std::string_view id)> listener) = 0;

  // Deep-link facility. Launch links are the first launch's arguments with
  // one of the manifest's schemes, or the links the desktop opened the
  // program with when that started it. Links that reach the running copy
  // later (opened by the desktop, or a later launch's arguments with one of
  // those schemes) are delivered as one batch per arrival to the listener;
  // each link is delivered once.
  virtual Result<std::vector<url::Url>> deep_link_launch_urls() = 0;
  virtual void on_deep_link_urls(
      std::function<void(App& app, const std::vector<url::Url>& urls)> listener) = 0;

  // Notification facility: hands a title and a body (empty: none) to the
  // system's notification service without ever blocking the main loop.
  // `done` runs once on the main thread, after this call has returned, with
  // the service's answer, or with an error when the service has not answered
  // within a couple of seconds. `on_click` runs on the main thread each time
  // the user clicks the shown notification, as long as the application runs.
  virtual void show_notification(std::string_view title, std::string_view body,
                                 std::function<void()> on_click,
                                 std::function<void(Status status)> done) = 0;

  // URL opener facility: opens the URL with the system's default handler for
  // its scheme.
  virtual Status open_url(std::string_view url) = 0;
};

// A notification click handler that brings the window `label` forward, if
// the window still exists when the click comes.
inline std::function<void()> bring_forward_on_click(App& app, std::string label) {
  return [&app, label = std::move(label)] {
    if (Window* window = app.get_window(label)) bring_forward(*window);
  };
}

// Facilities, initialised in the order they were added.
struct SingleInstance {
  // Runs in the running copy when another copy starts; the other copy exits 0
  // once this one has its arguments.
  std::function<void(App& app, const std::vector<std::string>& argv, const std::string& cwd)>
      on_second_launch;
  // Runs in the running copy when the desktop asks it to show itself without
  // starting a copy and without links (its launcher chosen again).
  std::function<void(App& app)> on_activate = nullptr;
};
struct DeepLink {};
struct Notification {};
struct UrlOpener {};
struct Log {
  log::Settings settings;
};
using Facility = std::variant<SingleInstance, DeepLink, Notification, UrlOpener, Log>;

// Whether the frames that a window's pages embed from other sites keep
// their cookies. Unless the program says otherwise, they do not.
enum class ThirdPartyCookies { Refuse, Accept };

// Collects what the application is made of, then builds and runs it.
class Builder {
 public:
  template <class T>
  Builder& manage(std::shared_ptr<T> record) {
    state_->manage(std::move(record));
    return *this;
  }
  Builder& command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
  }
  // Constructs the facility in place: moving a variant that holds a
  // std::function trips a false maybe-uninitialized warning in g++ 12.
  template <class F>
  Builder& facility(F&& facility) {
    facilities_.emplace_back(std::in_place_type<std::decay_t<F>>, std::forward<F>(facility));
    return *this;
  }
  Builder& setup(std::function<Status(App& app)> hook) {
    setup_ = std::move(hook);
    return *this;
  }
  // The cookie policy for every window's third-party frames.
  Builder& third_party_cookies(ThirdPartyCookies policy) {
    third_party_cookies_ = policy;
    return *this;
  }

  // Builds the application from the manifest and runs its loop on the
  // calling (main) thread until the application quits; returns the exit
  // status. The process arguments are read by the platform itself. A build
  // failure is returned as an error before anything runs. A second copy of a
  // single-instance program returns 0 once the running copy has taken its
  // arguments, and an error when they did not reach it. A failing setup hook
  // ends the process with "Failed to setup app: " and its error.
  // Implemented by the backend the program links with.
  Result<int> run(const Manifest& manifest);

 private:
  std::shared_ptr<StateRegistry> state_ = std::make_shared<StateRegistry>();
  CommandHandler command_handler_;
  std::vector<Facility> facilities_;
  std::function<Status(App& app)> setup_;
  ThirdPartyCookies third_party_cookies_ = ThirdPartyCookies::Refuse;
};

}  // namespace platform

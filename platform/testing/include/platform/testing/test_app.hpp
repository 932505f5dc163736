// An in-memory platform backend for unit tests of programs written against
// the platform interface. It records what the program asks of the platform
// and lets a test play the part of the user, the web views and the operating
// system by firing the events a real backend would deliver. It is as strict
// as a real backend: a facility the program did not register refuses its
// calls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.hpp"

namespace platform::testing {

// One record written through platform::log, whatever its level.
struct LogLine {
  log::Level level;
  std::string target;
  std::string message;

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

class TestApp;

// A window that exists only in memory. Requests made of it are kept in the
// order they arrived, as "navigate <href>", "reload", "unminimize", "show"
// and "focus".
class TestWindow : public Window {
 public:
  TestWindow(TestApp& app, WindowSettings settings);

  const std::string& label() const override { return settings_.label; }
  Status navigate(const url::Url& url) override;
  Status reload() override;
  Status unminimize() override;
  Status show() override;
  Status set_focus() override;

  const WindowSettings& settings() const { return settings_; }
  // The command channel's secret of this window, which the entry script of
  // its top frame would hold.
  const std::string& secret() const { return secret_; }
  std::vector<std::string> requests() const;
  // The hrefs of the navigations that succeeded, oldest first.
  std::vector<std::string> navigations() const;

 private:
  void record(std::string request);

  TestApp& app_;
  const WindowSettings settings_;
  const std::string secret_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

class TestApp : public App {
 public:
  // `state` lets Builder::run hand over the registry it collected; a test
  // that constructs an app directly gets an empty one.
  explicit TestApp(Manifest manifest, std::shared_ptr<StateRegistry> state = nullptr);
  ~TestApp() override;

  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // The app that Builder::run built most recently (it stays alive until the
  // next build), and a function that Builder::run applies to each new app
  // before its setup hook runs, so that a test can inject failures first.
  static std::shared_ptr<TestApp> last_built();
  static void before_next_setup(std::function<void(TestApp& app)> prepare);

  // Starts the facilities in their order, as a real backend does when it
  // builds the application (Builder::run calls it): each one enabled here is
  // the only one whose calls succeed. This copy is always the primary
  // instance, so nothing is ever handed over, and the log facility writes
  // its file into log_folder(). A facility that cannot start is an error.
  Status start_facilities(std::vector<Facility> facilities);
  // A folder of the test process's own, made on first use and removed when
  // the process ends.
  static const std::filesystem::path& log_folder();

  // platform::App
  const Manifest& manifest() const override { return manifest_; }
  StateRegistry& state() override { return *state_; }
  Window* get_window(std::string_view label) override;
  Result<Window*> create_window(WindowSettings settings) override;
  const url::Url& asset_root() const override { return asset_root_; }
  void spawn(std::function<void()> task) override;
  Status set_menu(const Menu& menu) override;
  void on_menu_event(std::function<void(App& app, std::string_view id)> listener) override;
  Result<std::vector<url::Url>> deep_link_launch_urls() override;
  void on_deep_link_urls(
      std::function<void(App& app, const std::vector<url::Url>& urls)> listener) override;
  // Shows nothing: the notification is recorded (or fails as injected, or
  // because the facility was not started) in a queued task, so `done` runs
  // at the next run_pending_tasks; a recorded one can be clicked with
  // click_notification.
  void show_notification(std::string_view title, std::string_view body,
                         std::function<void()> on_click,
                         std::function<void(Status status)> done) override;
  Status open_url(std::string_view url) override;

  // What Builder::run or start_facilities registered, in registration order.
  const std::vector<Facility>& facilities() const { return facilities_; }
  const CommandHandler& command_handler() const { return command_handler_; }
  ThirdPartyCookies third_party_cookies() const { return third_party_cookies_; }
  bool has_setup_hook() const { return static_cast<bool>(setup_); }
  // Runs the registered setup hook again; an app without one succeeds.
  Status run_setup();
  // The result of the setup hook that Builder::run ran, if it ran one.
  std::optional<Status> setup_result() const { return setup_result_; }

  // Windows. The pointer is valid until the window is closed.
  TestWindow* window(std::string_view label);
  std::vector<std::string> window_labels() const;
  // Every WindowSettings passed to a successful create_window, oldest first.
  std::vector<WindowSettings> created_windows() const;
  // Closes the window as a user would; its handlers are dropped with it.
  void close_window(std::string_view label);

  // Events a web view would deliver. Each calls the handler of the window
  // with that label; firing at a missing window or a missing handler is a
  // mistake in the test and stops it.
  void fire_page_load(std::string_view label, const url::Url& url, PageLoadEvent event);
  NavigationVerdict request_navigation(std::string_view label, const url::Url& url,
                                       Frame frame = Frame::Top);
  void request_new_window(std::string_view label, const url::Url& url, Frame frame = Frame::Top);
  bool fire_load_failed(std::string_view label, const url::Url& url, const LoadFailure& failure);
  void fire_web_process_ended(std::string_view label, const std::optional<url::Url>& page);

  // Events of the operating system and the user. A missing listener makes
  // the event a no-op, as on a real platform.
  void fire_menu_event(std::string_view id);
  void deliver_deep_links(const std::vector<url::Url>& urls);
  void fire_second_launch(const std::vector<std::string>& argv, const std::string& cwd);
  // The desktop asking the running copy to show itself, without links.
  void fire_activate();

  // The command channel, as a page's top frame uses it. post_message hands
  // `message` to the channel as if the window labelled `label`, showing
  // `page`, had posted it; `reply` gets the reply text when it is there.
  // invoke posts what the window's entry script would send for
  // `invoke(name, args)`, with `args_json` kept as written (so a key given
  // twice reaches the channel), runs queued tasks until the call is answered
  // and returns the answer: a value, or the error that rejects the promise.
  // nullopt when the call was still unanswered once no task was left.
  void post_message(std::string_view label, const url::Url& page, std::string_view message,
                    std::function<void(std::string reply)> reply);
  std::optional<CommandResult> invoke(std::string_view label, const url::Url& page,
                                      std::string_view name, std::string_view args_json = "{}");

  // Runs the tasks that were queued when it was called (tasks they spawn
  // wait for the next call) and returns how many ran.
  std::size_t run_pending_tasks();
  std::size_t pending_tasks() const;

  // Records. A notification is its title and its body.
  struct ShownNotification {
    std::string title;
    std::string body;
    friend bool operator==(const ShownNotification&, const ShownNotification&) = default;
  };
  std::vector<std::string> opened_urls() const;
  std::vector<ShownNotification> notifications() const;
  // Plays the user clicking the recorded notification at `index`.
  void click_notification(std::size_t index);
  std::vector<Menu> menus() const;
  std::vector<LogLine> logs() const;
  void clear_logs();

  // Failure injection: a set text makes every later call of that operation
  // fail with it; nullopt restores success.
  void fail_create_window(std::optional<std::string> error);
  void fail_navigate(std::optional<std::string> error);
  void fail_open_url(std::optional<std::string> error);
  void fail_show_notification(std::optional<std::string> error);
  void fail_set_menu(std::optional<std::string> error);
  void set_launch_urls(Result<std::vector<url::Url>> urls);

 private:
  friend class platform::Builder;
  friend class TestWindow;

  void capture_log(log::Level level, std::string_view target, std::string_view message);
  std::optional<std::string> navigate_failure() const;
  const WebViewHandlers& handlers_of(std::string_view label);

  const Manifest manifest_;
  const std::shared_ptr<StateRegistry> state_;
  url::Url asset_root_;

  std::vector<Facility> facilities_;
  CommandHandler command_handler_;
  std::function<Status(App& app)> setup_;
  std::optional<Status> setup_result_;
  ThirdPartyCookies third_party_cookies_ = ThirdPartyCookies::Refuse;

  // Guards every member below. It is never held while program code runs.
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<TestWindow>, std::less<>> windows_;
  std::vector<WindowSettings> created_;
  std::vector<std::function<void()>> tasks_;
  std::function<void(App& app, std::string_view id)> menu_listener_;
  std::function<void(App& app, const std::vector<url::Url>& urls)> deep_link_listener_;
  std::vector<std::string> opened_urls_;
  std::vector<ShownNotification> notifications_;
  // The click callback of each recorded notification, in the same order.
  std::vector<std::function<void()>> notification_clicks_;
  std::vector<Menu> menus_;
  std::vector<LogLine> logs_;
  std::optional<std::string> create_window_failure_;
  std::optional<std::string> navigate_failure_;
  std::optional<std::string> open_url_failure_;
  std::optional<std::string> notification_failure_;
  std::optional<std::string> set_menu_failure_;
  Result<std::vector<url::Url>> launch_urls_;
  // The facilities start_facilities enabled.
  bool deep_links_ = false;
  bool notifier_ = false;
  bool url_opener_ = false;
};

}  // namespace platform::testing

/*
 * Stands in for a desktop backend in memory, so a test can drive a program without a screen.
 * Builder::run creates the app, starts its facilities, publishes it, runs the test's preparation
 * and then the program's setup hook. From there the program's requests are recorded for the test
 * to read, while the test plays the user and the web view by firing events into the registered
 * handlers. Work passed to spawn waits in a queue until run_pending_tasks or invoke drains it.
 * Listeners and tasks run with the app's lock released, because they usually call back into the
 * app.
 */
#include "platform/testing/test_app.hpp"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "command_channel.hpp"
#include "launch.hpp"
#include "log_facility.hpp"
#include "platform/assets.hpp"

namespace platform {
namespace testing {
namespace {

// A test that fires an event nobody can receive has a mistake in it; it is
// stopped at once with a message instead of passing vacuously.
[[noreturn]] void misuse(std::string_view message) {
  // A string_view need not end in a null character, so the length goes in as the precision.
  std::fprintf(stderr, "TestApp misuse: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// The log capture is process-wide; it forwards to the app that was created
// last and is still alive.
std::mutex capture_mutex;
// Guarded by capture_mutex and not owned; the destructor clears it so that a late log line finds
// null and is dropped.
TestApp* capturing_app = nullptr;
// Stays true once set: the capture is installed a single time and outlives each app, looking up
// capturing_app for every line.
bool capture_installed = false;

// Builder::run keeps the app it built for the test to inspect.
std::mutex built_mutex;
// Shares ownership, so the app survives the end of Builder::run and lasts at least until the next
// successful start replaces it.
std::shared_ptr<TestApp> built_app;
std::function<void(TestApp&)> prepare_next;

url::Url asset_root_of(const Manifest& manifest) {
  auto root = asset_url(manifest.asset_scheme, "/");
  if (!root) misuse("the manifest needs an asset scheme word");
  return *std::move(root);
}

}  // namespace

// The window keeps a reference to its app, so it must not outlive it; the app owns its windows
// through windows_.
TestWindow::TestWindow(TestApp& app, WindowSettings settings)
    : app_(app), settings_(std::move(settings)), secret_(detail::random_secret()) {}

// Loads nothing and calls no page-load handler; a test follows up with fire_page_load if it wants
// one. A refused URL leaves no entry in the requests.
Status TestWindow::navigate(const url::Url& url) {
  if (auto error = app_.navigate_failure()) return fail(*error);
  // As in a real web view: a URL that never becomes a page (mailto:,
  // javascript:) is refused, not carried out.
  const std::string_view scheme = url.scheme();
  if (!is_page_scheme(scheme) && scheme != app_.manifest().asset_scheme) {
    return fail("window " + settings_.label + " cannot load " + std::string(scheme) +
                ": URLs as a page");
  }
  record("navigate " + std::string(url.href()));
  return {};
}

Status TestWindow::reload() {
  if (auto error = app_.navigate_failure()) return fail(*error);
  record("reload");
  return {};
}

Status TestWindow::unminimize() {
  record("unminimize");
  return {};
}

Status TestWindow::show() {
  record("show");
  return {};
}

Status TestWindow::set_focus() {
  record("focus");
  return {};
}

void TestWindow::record(std::string request) {
  std::scoped_lock lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<std::string> TestWindow::requests() const {
  std::scoped_lock lock(mutex_);
  return requests_;
}

// Filters the recorded text, so it depends on the exact word navigate() writes: "reload" and
// "focus" are skipped, and "navigate " loses its nine characters to leave the href.
std::vector<std::string> TestWindow::navigations() const {
  constexpr std::string_view prefix = "navigate ";
  std::vector<std::string> hrefs;
  for (const auto& request : requests()) {
    if (request.starts_with(prefix)) hrefs.push_back(request.substr(prefix.size()));
  }
  return hrefs;
}

// The parameter has been moved from by the time the asset root is built, so asset_root_of reads
// the member. That needs manifest_ to be declared before asset_root_ in the class.
TestApp::TestApp(Manifest manifest, std::shared_ptr<StateRegistry> state)
    : manifest_(std::move(manifest)),
      state_(state ? std::move(state) : std::make_shared<StateRegistry>()),
      asset_root_(asset_root_of(manifest_)),
      launch_urls_(std::vector<url::Url>{}) {
  std::scoped_lock lock(capture_mutex);
  capturing_app = this;
  if (!capture_installed) {
    capture_installed = true;
    detail::set_log_capture(
        [](log::Level level, std::string_view target, std::string_view message) {
          // Holding capture_mutex through the call keeps the app from being destroyed halfway. It
          // also fixes the lock order: capture_mutex first, then the app's own mutex_ inside
          // capture_log.
          std::scoped_lock lock(capture_mutex);
          if (capturing_app) capturing_app->capture_log(level, target, message);
        });
  }
}

TestApp::~TestApp() {
  std::scoped_lock lock(capture_mutex);
  // An older app must not switch off a newer one's capture: with A created before B, destroying A
  // leaves the pointer at B.
  if (capturing_app == this) capturing_app = nullptr;
}

// Null before the first run that gets its facilities started; a run that fails there leaves the
// earlier app in place.
std::shared_ptr<TestApp> TestApp::last_built() {
  std::scoped_lock lock(built_mutex);
  return built_app;
}

// Holds one function only: a second call before the run replaces the first.
void TestApp::before_next_setup(std::function<void(TestApp& app)> prepare) {
  std::scoped_lock lock(built_mutex);
  prepare_next = std::move(prepare);
}

Status TestApp::start_facilities(std::vector<Facility> facilities) {
  // The steps of this backend: flags that the facilities' calls check, and
  // the log facility's file in the test's own folder.
  class Steps final : public detail::FacilitySteps {
   public:
    explicit Steps(TestApp& app) : app_(app) {}
    // No other copy is looked for, whatever the settings say; tests imitate one with
    // fire_second_launch.
    Result<bool> hand_over_to_primary(const SingleInstance& /*settings*/) override { return false; }
    void enable_deep_links() override { enable(app_.deep_links_); }
    void enable_notifications() override { enable(app_.notifier_); }
    void enable_url_opener() override { enable(app_.url_opener_); }
    Status start_log(const log::Settings& settings) override {
      return detail::start_log(settings, log_folder());
    }

   private:
    void enable(bool& flag) {
      std::scoped_lock lock(app_.mutex_);
      flag = true;
    }
    TestApp& app_;
  };
  // Kept for the app's life, since fire_second_launch and fire_activate find their callbacks in
  // this list.
  facilities_ = std::move(facilities);
  detail::hold_log_for(facilities_);
  Steps steps(*this);
  auto launch = detail::start_facilities(facilities_, steps);
  if (!launch) return fail(launch.error());
  return {};
}

// One folder for the whole process, created on first use and shared by every app; the static's
// destructor removes it at normal exit.
const std::filesystem::path& TestApp::log_folder() {
  struct Folder {
    Folder() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "ostrel-test-log-XXXXXX").string();
      // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and the path
      // is taken only afterwards.
      if (::mkdtemp(pattern.data()) == nullptr) misuse("cannot create the test log folder");
      path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      // The error_code overload reports failure without throwing, which matters in a destructor.
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };
  static const Folder folder;
  return folder.path;
}

Window* TestApp::get_window(std::string_view label) { return window(label); }

// All checks come before anything is stored, so a refused window leaves no trace in created_ or
// windows_. The asset root serves as the base, which lets a relative URL such as "index.html"
// parse.
Result<Window*> TestApp::create_window(WindowSettings settings) {
  std::scoped_lock lock(mutex_);
  if (create_window_failure_) return fail(*create_window_failure_);
  if (settings.label.empty()) return fail("a window needs a label");
  if (auto initial = url::Url::parse(settings.url, &asset_root_); !initial) {
    return fail("invalid window URL " + settings.url + ": " + initial.error());
  }
  if (windows_.contains(settings.label)) {
    return fail("a window labelled " + settings.label + " already exists");
  }
  created_.push_back(settings);
  // Copied out first because the settings, label included, are moved into the window on the next
  // line.
  auto label = settings.label;
  auto window = std::make_unique<TestWindow>(*this, std::move(settings));
  Window* created = window.get();
  windows_.emplace(std::move(label), std::move(window));
  return created;
}

void TestApp::spawn(std::function<void()> task) {
  std::scoped_lock lock(mutex_);
  tasks_.push_back(std::move(task));
}

Status TestApp::set_menu(const Menu& menu) {
  std::scoped_lock lock(mutex_);
  if (set_menu_failure_) return fail(*set_menu_failure_);
  menus_.push_back(menu);
  return {};
}

void TestApp::on_menu_event(std::function<void(App& app, std::string_view id)> listener) {
  std::scoped_lock lock(mutex_);
  menu_listener_ = std::move(listener);
}

Result<std::vector<url::Url>> TestApp::deep_link_launch_urls() {
  std::scoped_lock lock(mutex_);
  if (!deep_links_) return fail("the deep-link facility is not enabled");
  return launch_urls_;
}

void TestApp::on_deep_link_urls(
    std::function<void(App& app, const std::vector<url::Url>& urls)> listener) {
  std::scoped_lock lock(mutex_);
  deep_link_listener_ = std::move(listener);
}

// Nothing is decided at the call: the facility flag and the failure switch are read when the
// queued task runs. The texts are copied because the views may be gone by then. `done` is called
// in every case and must not be empty, while `on_click` may be.
void TestApp::show_notification(std::string_view title, std::string_view body,
                                std::function<void()> on_click,
                                std::function<void(Status status)> done) {
  spawn([this, shown = ShownNotification{std::string(title), std::string(body)},
         on_click = std::move(on_click), done = std::move(done)] {
    Status status;
    {
      std::scoped_lock lock(mutex_);
      if (!notifier_) {
        status = fail("the notification facility is not enabled");
      } else if (notification_failure_) {
        status = fail(*notification_failure_);
      } else {
        notifications_.push_back(shown);
        // Pushed together with the notification, so one index fits both lists; an empty function
        // still takes its place.
        notification_clicks_.push_back(on_click);
      }
    }
    // Called after the lock is released, so the callback can use the app.
    done(std::move(status));
  });
}

Status TestApp::open_url(std::string_view url) {
  std::scoped_lock lock(mutex_);
  if (!url_opener_) return fail("the URL opener facility is not enabled");
  if (open_url_failure_) return fail(*open_url_failure_);
  opened_urls_.emplace_back(url);
  return {};
}

Status TestApp::run_setup() {
  if (!setup_) return {};
  return setup_(*this);
}

// The pointer is borrowed and stays valid until close_window removes that label.
TestWindow* TestApp::window(std::string_view label) {
  std::scoped_lock lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> TestApp::window_labels() const {
  std::scoped_lock lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

// A history, not the current state: closed windows stay listed, and a label closed and created
// again appears twice.
std::vector<WindowSettings> TestApp::created_windows() const {
  std::scoped_lock lock(mutex_);
  return created_;
}

void TestApp::close_window(std::string_view label) {
  // Declared outside the locked block so that the window, and whatever its handlers captured, is
  // destroyed after the lock is released.
  std::unique_ptr<TestWindow> closed;
  {
    std::scoped_lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) misuse("closing a window that does not exist");
    closed = std::move(it->second);
    windows_.erase(it);
  }
}

// The reference points into the window's settings and dies with the window, so callers copy the
// handler they need before running it.
const WebViewHandlers& TestApp::handlers_of(std::string_view label) {
  TestWindow* target = window(label);
  if (!target) misuse("an event for a window that does not exist");
  return target->settings().handlers;
}

void TestApp::fire_page_load(std::string_view label, const url::Url& url, PageLoadEvent event) {
  // A copy, so that a handler that closes its own window stays valid.
  auto handler = handlers_of(label).on_page_load;
  if (!handler) misuse("the window has no page-load handler");
  handler(label, url, event);
}

// Only asks for the verdict. Nothing is loaded or recorded here, even when the handler allows the
// navigation.
NavigationVerdict TestApp::request_navigation(std::string_view label, const url::Url& url,
                                              Frame frame) {
  auto handler = handlers_of(label).on_navigation;
  if (!handler) misuse("the window has no navigation handler");
  return handler({.url = url, .frame = frame});
}

void TestApp::request_new_window(std::string_view label, const url::Url& url, Frame frame) {
  auto handler = handlers_of(label).on_new_window;
  if (!handler) misuse("the window has no new-window handler");
  handler({.url = url, .frame = frame});
}

bool TestApp::fire_load_failed(std::string_view label, const url::Url& url,
                               const LoadFailure& failure) {
  auto handler = handlers_of(label).on_load_failed;
  if (!handler) misuse("the window has no load-failure handler");
  return handler(url, failure);
}

void TestApp::fire_web_process_ended(std::string_view label, const std::optional<url::Url>& page) {
  auto handler = handlers_of(label).on_web_process_ended;
  if (!handler) misuse("the window has no web-process handler");
  handler(page);
}

// The listener is copied under the lock and called without it, so it may create windows or replace
// itself. With no listener the event is dropped silently, unlike window events, where a missing
// handler stops the test.
void TestApp::fire_menu_event(std::string_view id) {
  std::function<void(App&, std::string_view)> listener;
  {
    std::scoped_lock lock(mutex_);
    listener = menu_listener_;
  }
  if (listener) listener(*this, id);
}

void TestApp::deliver_deep_links(const std::vector<url::Url>& urls) {
  std::function<void(App&, const std::vector<url::Url>&)> listener;
  {
    std::scoped_lock lock(mutex_);
    listener = deep_link_listener_;
  }
  if (listener) listener(*this, urls);
}

void TestApp::fire_second_launch(const std::vector<std::string>& argv, const std::string& cwd) {
  for (const auto& facility : facilities_) {
    if (const auto* single = std::get_if<SingleInstance>(&facility)) {
      if (single->on_second_launch) single->on_second_launch(*this, argv, cwd);
    }
  }
}

void TestApp::fire_activate() {
  for (const auto& facility : facilities_) {
    if (const auto* single = std::get_if<SingleInstance>(&facility)) {
      if (single->on_activate) single->on_activate(*this);
    }
  }
}

// The message goes on as given, so a test can send malformed text or a wrong secret; invoke
// composes a well-formed one.
void TestApp::post_message(std::string_view label, const url::Url& page, std::string_view message,
                           std::function<void(std::string reply)> reply) {
  TestWindow* target = window(label);
  if (!target) misuse("a command call from a window that does not exist");
  detail::dispatch_command(*this, command_handler_, label, page, target->secret(), message,
                           std::move(reply));
}

// Has three outcomes: the value of an "ok" answer, the error of a refused one, or nullopt when no
// answer came. For the name native_info and the arguments {} the message ends in
// "name":"native_info","args":{}}.
std::optional<CommandResult> TestApp::invoke(std::string_view label, const url::Url& page,
                                             std::string_view name, std::string_view args_json) {
  TestWindow* target = window(label);
  if (!target) misuse("a command call from a window that does not exist");
  // The entry script's message, written out by hand so that the arguments
  // reach the channel exactly as given.
  const std::string message = R"({"secret":)" + nlohmann::json(target->secret()).dump() +
                              R"(,"name":)" + nlohmann::json(std::string(name)).dump() +
                              R"(,"args":)" + std::string(args_json) + "}";
  // Calls may come from several threads at once, and any of them may run
  // the task that answers another's call: the answer is handed over under a
  // lock, and a caller whose answer is being delivered elsewhere waits a
  // little for it rather than giving up.
  struct Reply {
    std::mutex mutex;
    std::optional<std::string> text;
  };
  // Shared with the callback, so an answer arriving after this call has given up still has
  // somewhere valid to go.
  auto reply = std::make_shared<Reply>();
  const auto answer_text = [reply] {
    std::scoped_lock lock(reply->mutex);
    return reply->text;
  };
  post_message(label, page, message, [reply](std::string text) {
    std::scoped_lock lock(reply->mutex);
    reply->text = std::move(text);
  });
  // Only rounds that found no task count as idle. A silent command is therefore given up after
  // 1000 sleeps of at least 1 ms, about a second or more, and an answer delivered during
  // post_message skips the loop entirely.
  for (int idle = 0; !answer_text() && idle < 1000;) {
    if (run_pending_tasks() > 0) continue;
    ++idle;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Read once more, since an answer may have arrived during the last sleep.
  const std::optional<std::string> text = answer_text();
  if (!text) return std::nullopt;
  const auto answer = nlohmann::ordered_json::parse(*text);
  if (answer.at("ok").get<bool>()) return answer.at("value");
  return std::unexpected(answer.at("error"));
}

// Runs just the tasks queued at the moment of the swap. If two are waiting and the first spawns a
// third, this returns 2 and the third stays for the next call, so a test can step through chained
// work.
std::size_t TestApp::run_pending_tasks() {
  std::vector<std::function<void()>> batch;
  {
    std::scoped_lock lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
  return batch.size();
}

std::size_t TestApp::pending_tasks() const {
  std::scoped_lock lock(mutex_);
  return tasks_.size();
}

std::vector<std::string> TestApp::opened_urls() const {
  std::scoped_lock lock(mutex_);
  return opened_urls_;
}

std::vector<TestApp::ShownNotification> TestApp::notifications() const {
  std::scoped_lock lock(mutex_);
  return notifications_;
}

// Counts only notifications that were shown, from 0; failed ones take no index. The same one can
// be clicked repeatedly.
void TestApp::click_notification(std::size_t index) {
  std::function<void()> on_click;
  {
    std::scoped_lock lock(mutex_);
    if (index >= notification_clicks_.size()) misuse("no notification was shown at that index");
    on_click = notification_clicks_[index];
  }
  if (on_click) on_click();
}

std::vector<Menu> TestApp::menus() const {
  std::scoped_lock lock(mutex_);
  return menus_;
}

std::vector<LogLine> TestApp::logs() const {
  std::scoped_lock lock(mutex_);
  return logs_;
}

void TestApp::clear_logs() {
  std::scoped_lock lock(mutex_);
  logs_.clear();
}

// Like the other fail_ switches, this stays in force for every later call until it is set to
// nullopt.
void TestApp::fail_create_window(std::optional<std::string> error) {
  std::scoped_lock lock(mutex_);
  create_window_failure_ = std::move(error);
}

// Affects all windows of the app, and reload as well as navigate.
void TestApp::fail_navigate(std::optional<std::string> error) {
  std::scoped_lock lock(mutex_);
  navigate_failure_ = std::move(error);
}

void TestApp::fail_open_url(std::optional<std::string> error) {
  std::scoped_lock lock(mutex_);
  open_url_failure_ = std::move(error);
}

void TestApp::fail_set_menu(std::optional<std::string> error) {
  std::scoped_lock lock(mutex_);
  set_menu_failure_ = std::move(error);
}

void TestApp::fail_show_notification(std::optional<std::string> error) {
  std::scoped_lock lock(mutex_);
  notification_failure_ = std::move(error);
}

// To reach a setup hook that reads the launch URLs, call this from the function given to
// before_next_setup. An error stored here is returned even though the facility is enabled.
void TestApp::set_launch_urls(Result<std::vector<url::Url>> urls) {
  std::scoped_lock lock(mutex_);
  launch_urls_ = std::move(urls);
}

// Runs on whichever thread logged, with capture_mutex already held by the caller.
void TestApp::capture_log(log::Level level, std::string_view target, std::string_view message) {
  std::scoped_lock lock(mutex_);
  logs_.push_back({level, std::string(target), std::string(message)});
}

std::optional<std::string> TestApp::navigate_failure() const {
  std::scoped_lock lock(mutex_);
  return navigate_failure_;
}

}  // namespace testing

// The in-memory backend's build: nothing is shown. It starts the facilities
// as a real backend does, records what the program registered, runs the
// setup hook once, keeps the app for the test and reports a clean exit.
Result<int> Builder::run(const Manifest& manifest) {
  auto app = std::make_shared<testing::TestApp>(manifest, state_);
  // A failed start returns before the app is published, so last_built() does not change and a
  // waiting preparation is kept for the next run.
  if (Status started = app->start_facilities(facilities_); !started) return fail(started.error());
  app->command_handler_ = command_handler_;
  app->setup_ = setup_;
  app->third_party_cookies_ = third_party_cookies_;
  std::function<void(testing::TestApp&)> prepare;
  {
    std::scoped_lock lock(testing::built_mutex);
    testing::built_app = app;
    // Taken out by the exchange, so it serves one run and cannot leak into a later test.
    prepare = std::exchange(testing::prepare_next, nullptr);
  }
  // Runs unlocked and before setup, so it can call last_built() and set failures that the setup
  // hook will meet.
  if (prepare) prepare(*app);
  // A failing setup does not fail the run, which still returns 0; the test has to look at
  // setup_result_.
  if (app->setup_) app->setup_result_ = app->run_setup();
  return 0;
}

}  // namespace platform

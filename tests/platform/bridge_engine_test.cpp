// The bridge script in real WebKitGTK windows: the shell's script, filled in
// for the test's product server, as each window's initialisation script.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge.hpp"
#include "engine_harness.hpp"
#include "gobject.hpp"
#include "platform/system.hpp"

namespace {

using engine::env;
using engine::run_js;
using nlohmann::json;

// Each test registers its pages on the local servers of the shared environment and then opens the
// window "main" on one of them. Closing the windows in TearDown also covers a test that stopped at
// a failed ASSERT, so the next one can use the same label.
class BridgeScript : public ::testing::Test {
 protected:
  void TearDown() override { engine::close_all_windows(); }

  static std::string product(const std::string& path) { return env().product->origin() + path; }

  // The origin is a parameter of its own, so a test can pair a page with a script that was filled
  // in for a different origin.
  static std::string script_for(const std::string& origin) {
    return ostrel::fill_bridge_script(origin, platform::kPlatformWord);
  }

  // The page must be registered before this call. On return its load has finished, so values left
  // by the page's scripts can be read. A failed ASSERT leaves only this helper.
  static void open(const std::string& url, const std::string& script) {
    ASSERT_NE(engine::open_window("main", url, script), nullptr);
    ASSERT_TRUE(engine::wait_for_load("main")) << url;
  }
};

// The page's markup and its first script set other marker values before
// the document is parsed; that script also looks at what it finds before
// anything else of the page runs.
constexpr std::string_view kProductPage =
    "<!doctype html><html data-native-shell=\"page\" data-native-platform=\"page\"><head>"
    "<script>window.first = {type: typeof window.__OSTREL_NATIVE__,"
    "  keys: window.__OSTREL_NATIVE__ ? Object.keys(window.__OSTREL_NATIVE__) : null};"
    "document.documentElement.setAttribute('data-native-shell', 'script');"
    "document.documentElement.removeAttribute('data-native-platform');</script>"
    "</head><body><p>product</p></body></html>";

TEST_F(BridgeScript, OnTheProductOriginTheObjectIsThereFirstFrozenAndFixed) {
  env().product->page("/bridge", std::string(kProductPage));
  open(product("/bridge"), script_for(env().product->origin()));
  // The page's first script recorded these values, so they show that the bridge object was
  // complete before page code ran. The comparison includes the order of the keys.
  EXPECT_EQ(run_js("main", "return window.first;"), json::parse(R"({"type": "object",
                            "keys": ["shell", "bridgeVersion", "platform", "notify", "info"]})"));
  // The page's markup set both markers to "page", and its script then changed one and removed the
  // other. Finding the shell's values here means that the bridge wrote them after both. The two
  // `false` results on the window property show that it is hidden from enumeration.
  EXPECT_EQ(
      run_js("main",
             "const o = window.__OSTREL_NATIVE__;"
             "return [o.shell, o.bridgeVersion, o.platform, typeof o.notify, typeof o.info,"
             "        Object.isFrozen(o), Object.keys(window).includes('__OSTREL_NATIVE__'),"
             "        Object.prototype.propertyIsEnumerable.call(window, '__OSTREL_NATIVE__'),"
             "        document.documentElement.dataset.nativeShell,"
             "        document.documentElement.dataset.nativePlatform];"),
      json({"ostrelshell", 1, platform::kPlatformWord, "function", "function", true, false, false,
            "ostrelshell", platform::kPlatformWord}));

  // Strict code gets a TypeError for each attempt; sloppy code fails quietly.
  const json attempts = run_js(
      "main",
      "const attempts = {"
      "  assign: () => { 'use strict'; window.__OSTREL_NATIVE__ = {}; },"
      "  remove: () => { 'use strict'; delete window.__OSTREL_NATIVE__; },"
      "  redefine: () => Object.defineProperty(window, '__OSTREL_NATIVE__', {value: 1}),"
      "  member: () => { 'use strict'; window.__OSTREL_NATIVE__.platform = 'x'; },"
      "  addMember: () => { 'use strict'; window.__OSTREL_NATIVE__.extra = 1; },"
      "};"
      "const out = {};"
      "for (const [name, attempt] of Object.entries(attempts)) {"
      "  try { attempt(); out[name] = 'allowed'; } catch (e) { out[name] = e.constructor.name; }"
      "}"
      "const before = window.__OSTREL_NATIVE__;"
      "new Function('window.__OSTREL_NATIVE__ = 1; delete window.__OSTREL_NATIVE__;')();"
      "out.sloppySame = window.__OSTREL_NATIVE__ === before && before.platform !== 'x';"
      "return out;");
  // `redefine` needs no strict directive because Object.defineProperty throws in sloppy code too.
  // Code built with new Function is sloppy whatever surrounds it, so its assignment and delete
  // fail without an exception, and `sloppySame` confirms that the same object is still in place.
  EXPECT_EQ(attempts, json::parse(R"({"assign": "TypeError", "remove": "TypeError",
                                      "redefine": "TypeError", "member": "TypeError",
                                      "addMember": "TypeError", "sloppySame": true})"));
}

// Opens pages whose origin differs from the one the script was filled in for, then the packaged
// boot page, and expects no trace of the bridge in any of them.
TEST_F(BridgeScript, OtherPagesGetNeitherTheObjectNorTheMarkers) {
  // `seen` is taken while the page is being parsed and compared with a second look after the load,
  // so an object that appears late, or only for a while at the start, is caught too.
  const std::string page =
      "<!doctype html><html><script>window.seen = typeof window.__OSTREL_NATIVE__;</script>"
      "<p>page</p></html>";
  env().product->page("/other", page);
  env().foreign->page("/other", page);
  const std::string product_port =
      env().product->origin().substr(env().product->origin().rfind(':'));
  const std::string check =
      "return [window.seen, typeof window.__OSTREL_NATIVE__,"
      "        document.documentElement.hasAttribute('data-native-shell'),"
      "        document.documentElement.hasAttribute('data-native-platform')];";
  struct Case {
    const char* name;
    std::string url;
    std::string script_origin;
  };
  // The second case keeps the port and changes the host. The third varies the scheme on the
  // script's side, so the page can still come from the plain http server.
  const Case cases[] = {
      {"another port", env().foreign->origin() + "/other", env().product->origin()},
      {"another host of the product's domain", "http://localhost" + product_port + "/other",
       env().product->origin()},
      {"plain http under an https product origin", product("/other"),
       "https://127.0.0.1" + product_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.url, script_for(c.script_origin));
    EXPECT_EQ(run_js("main", check), json({"undefined", "undefined", false, false}));
    // Each case needs a new "main" window, since the script is given when the window is opened.
    engine::close_all_windows();
  }
  // The packaged boot page: its own packaged script proves that it ran.
  open("ostrelshell://localhost/index.html", script_for(env().product->origin()));
  EXPECT_EQ(run_js("main",
                   "return [window.bootRan, typeof window.__OSTREL_NATIVE__,"
                   "        document.documentElement.hasAttribute('data-native-shell')];"),
            json({true, "undefined", false}));
}

// Follows notify() from the script's own input check to the handler's record of calls, and reads
// that record to see exactly what left the page.
TEST_F(BridgeScript, NotifyChecksItsInputBeforeSendingAndSendsOnlyTitleAndBody) {
  env().product->page("/bridge", std::string(kProductPage));
  open(product("/bridge"), script_for(env().product->origin()));
  // The record belongs to the shared environment, so it may hold earlier calls. The checks below
  // count from zero.
  env().record.calls.clear();
  const json rejected =
      run_js("main",
             "const out = [];"
             "for (const input of [undefined, null, {body: 'b'}, {title: 5}, 'text']) {"
             "  try { await window.__OSTREL_NATIVE__.notify(input); out.push('resolved'); }"
             "  catch (e) { out.push([e.constructor.name, e.message]); }"
             "}"
             "return out;");
  // json(5, value) is an array of five copies, one for each rejected input. A number as title is
  // refused, not converted.
  EXPECT_EQ(rejected, json(5, json({"TypeError", "notify needs a title string"})));
  // Nothing was recorded, so the rejections came from the script itself and not from the handler.
  EXPECT_TRUE(env().record.calls.empty());

  // The test's handler does not serve native_notify: the call reaches it
  // and is then refused as unknown, which shows what was sent.
  EXPECT_EQ(run_js("main",
                   "try { await window.__OSTREL_NATIVE__.notify("
                   "  {title: '', body: 5, icon: 'x'}); return 'resolved'; }"
                   "catch (e) { return e; }"),
            "unknown command");
  EXPECT_EQ(run_js("main",
                   "try { await window.__OSTREL_NATIVE__.notify({title: ' t ', body: 'b'}); }"
                   "catch (e) { return e; }"),
            "unknown command");
  // A title cut inside an emoji keeps half of its surrogate pair: the call
  // still reaches the handler, with that argument marked as spoilt.
  EXPECT_EQ(run_js("main",
                   "try { await window.__OSTREL_NATIVE__.notify("
                   "  {title: 'Load \\u{1F69A}'.slice(0, 6)}); }"
                   "catch (e) { return e; }"),
            "unknown command");
  // Three calls for the three accepted titles; the five rejected inputs added none.
  ASSERT_EQ(env().record.calls.size(), 3u);
  EXPECT_EQ(env().record.calls[0].name, "native_notify");
  // An empty title passes, because the check asks for a string and not for content. The body 5 is
  // not a string and is left out, as is the unknown `icon`.
  EXPECT_EQ(env().record.calls[0].args, json::parse(R"({"request": {"title": ""}})"));
  EXPECT_EQ(env().record.calls[1].args,
            json::parse(R"({"request": {"title": " t ", "body": "b"}})"));
  // The emoji is the UTF-16 pair d83d de9a. "Load " takes five units, so slice(0, 6) keeps d83d
  // alone. The argument is listed under its name with the reason, instead of the whole call being
  // lost.
  EXPECT_EQ(env().record.calls[2].malformed_args,
            (std::map<std::string, std::string, std::less<>>{
                {"request", "lone UTF-16 surrogate `\\ud83d` in a string"}}));
  // A command that the handler does serve still gets its answer after the refused ones, and it
  // names the window that asked.
  EXPECT_EQ(run_js("main", "return await window.__OSTREL_NATIVE__.info();")["window"], "main");
}

// WebKit emits load-changed at several stages of a load, so the flag is set at the last one only.
void note_finished_load(WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
  if (event == WEBKIT_LOAD_FINISHED) *loaded = true;
}

// A signal's data must have the type the callback declares for it.
template <class Data>
concept ConnectsWith = requires(Data* data) {
  // The expression is checked by the compiler and never run, so the null instance does no harm.
  platform::gtk::connect<&note_finished_load>(nullptr, "load-changed", data);
};
// The callback takes a bool*, so pointers to int and to void must be rejected at compile time.
// GLib's own connect functions take an untyped pointer and would let both through.
static_assert(ConnectsWith<bool>);
static_assert(!ConnectsWith<int>);
static_assert(!ConnectsWith<void>);

// Builds a web view by hand with the bridge script but without the command entry that the shell's
// windows provide. The object is then present, and its calls must reject with a clear error.
TEST_F(BridgeScript, WithoutTheCommandEntryCallsSayTheBridgeIsNotReady) {
  // A web view of no shell window: the bridge script alone, no entry.
  auto manager = platform::gtk::adopt(webkit_user_content_manager_new());
  const std::string source = script_for(env().product->origin());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager.get(), script);
  // The manager holds its own reference to the script, so the one from its creation is given up
  // here.
  webkit_user_script_unref(script);
  GtkWidget* window = gtk_window_new();
  // The content manager can be set only while the view is being constructed, so it is passed to
  // g_object_new.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), nullptr));
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  env().product->page("/bridge", std::string(kProductPage));
  bool loaded = false;
  // Connected before the load begins, so that its end cannot be missed. `loaded` is declared
  // earlier and therefore outlives the guard.
  const platform::gtk::SignalGuard on_load =
      platform::gtk::connect<&note_finished_load>(view, "load-changed", &loaded);
  webkit_web_view_load_uri(view, product("/bridge").c_str());
  ASSERT_TRUE(engine::wait_until([&] { return loaded; }));
  // The title is valid, so notify() gets past its input check and fails for the same reason as
  // info(). The type is Error here, not the TypeError of a bad argument.
  EXPECT_EQ(
      engine::run_js_in(view,
                        "const out = [];"
                        "for (const call of [() => window.__OSTREL_NATIVE__.notify({title: 't'}),"
                        "                    () => window.__OSTREL_NATIVE__.info()]) {"
                        "  try { await call(); out.push('resolved'); }"
                        "  catch (e) { out.push([e.constructor.name, e.message]); }"
                        "}"
                        "return out;"),
      json(2, json({"Error", "Ostrel app bridge is not ready"})));
  gtk_window_destroy(GTK_WINDOW(window));
}

// Clicks the newest notification: the service invokes its "default"
// action. The daemon numbers notifications from 1, so the newest has the
// id that equals the number of Notify calls so far.
bool click_newest_notification() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto mock = [bus](const char* method, GVariant* parameters, const char* reply) {
    return g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Mock", method, parameters, G_VARIANT_TYPE(reply),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  };
  GVariant* calls = mock("GetCalls", nullptr, "(a(tsav))");
  if (calls == nullptr) {
    g_object_unref(bus);
    return false;
  }
  guint32 id = 0;
  GVariantIter* iter = nullptr;
  g_variant_get(calls, "(a(tsav))", &iter);
  const char* method = nullptr;
  while (g_variant_iter_loop(iter, "(t&s@av)", nullptr, &method, nullptr)) {
    if (std::string_view(method) == "Notify") ++id;
  }
  g_variant_iter_free(iter);
  g_variant_unref(calls);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
  g_variant_builder_add(&args, "v", g_variant_new_string("default"));
  GVariant* emitted =
      mock("EmitSignal",
           g_variant_new("(sssav)", "org.freedesktop.Notifications", "ActionInvoked", "us", &args),
           "()");
  g_object_unref(bus);
  if (emitted == nullptr) return false;
  g_variant_unref(emitted);
  return true;
}

// A click handler that counts what is done to it, and what is done off the
// main thread: a page's handler may hold anything the main thread owns.
struct ThreadProbe {
  struct Tally {
    std::atomic<int> off_main{0};
    std::atomic<int> live{0};
    std::atomic<int> calls{0};
  };
  std::shared_ptr<Tally> tally;

  explicit ThreadProbe(std::shared_ptr<Tally> counts) : tally(std::move(counts)) { born(); }
  ThreadProbe(const ThreadProbe& other) : tally(other.tally) { born(); }
  ThreadProbe(ThreadProbe&& other) noexcept : tally(other.tally) { born(); }
  ThreadProbe& operator=(const ThreadProbe&) = delete;
  ThreadProbe& operator=(ThreadProbe&&) = delete;
  ~ThreadProbe() {
    note();
    --tally->live;
  }
  void operator()() const {
    note();
    ++tally->calls;
  }
  void born() const {
    note();
    ++tally->live;
  }
  void note() const {
    if (!g_main_context_is_owner(g_main_context_default())) ++tally->off_main;
  }
};

// A click handler may run a main loop of its own (a dialog waiting for its
// answer). Whatever that loop delivers meanwhile, the notification's
// release included, lets go of the kept handler, never of the one running.
// It runs first among the clicks: a replaced daemon numbers its
// notifications anew, and a click then also reaches an older one of the
// same number.
TEST(NotificationClick, AHandlerRunsToItsEndWhenItsNotificationIsLetGo) {
  auto tally = std::make_shared<ThreadProbe::Tally>();
  std::optional<platform::Status> shown;
  std::optional<int> live_at_end;
  // The handler is made in the call, so that the kept one and the one
  // running are its only copies.
  env().app->show_notification(
      "Click me", "",
      [probe = ThreadProbe(tally), &live_at_end] {
        // What follows reads nothing of the handler itself.
        const std::shared_ptr<ThreadProbe::Tally> counts = probe.tally;
        std::optional<int>* const result = &live_at_end;
        const int before = counts->live;
        // The backend keeps the newest 32 notifications: past that many
        // more, the clicked one is let go.
        auto answered = std::make_shared<int>(0);
        constexpr int kFillers = 33;
        for (int i = 0; i < kFillers; ++i) {
          env().app->show_notification("Filler", "", nullptr,
                                       [answered](platform::Status) { ++*answered; });
        }
        engine::wait_until([&] { return *answered == kFillers; });
        engine::wait_until([&] { return counts->live < before; });
        *result = counts->live;
      },
      [&](platform::Status status) { shown = std::move(status); });
  ASSERT_TRUE(engine::wait_until([&] { return shown.has_value(); }));
  ASSERT_TRUE(shown->has_value()) << shown->error();
  ASSERT_TRUE(click_newest_notification());
  ASSERT_TRUE(engine::wait_until([&] { return live_at_end.has_value(); }));
  EXPECT_EQ(*live_at_end, 1);
  EXPECT_TRUE(engine::wait_until([&] { return tally->live == 0; }));
}

// Clicking a shown notification reaches the program on the main thread,
// which brings its window back on screen.
TEST(NotificationClick, BringsTheAskingWindowForward) {
  env().product->page("/click", "<!doctype html><p>click</p>");
  ASSERT_NE(engine::open_window("main", env().product->origin() + "/click"), nullptr);
  ASSERT_TRUE(engine::wait_for_load("main"));
  GtkWidget* window = GTK_WIDGET(engine::gtk_window_of("main"));
  gtk_widget_set_visible(window, FALSE);

  std::optional<platform::Status> shown;
  int clicks_on_main_thread = 0;
  auto on_click = [&clicks_on_main_thread] {
    if (g_main_context_is_owner(g_main_context_default())) ++clicks_on_main_thread;
    platform::bring_forward(*env().app->get_window("main"));
  };
  env().app->show_notification("Click me", "", on_click,
                               [&](platform::Status status) { shown = std::move(status); });
  ASSERT_TRUE(engine::wait_until([&] { return shown.has_value(); }));
  ASSERT_TRUE(shown->has_value()) << shown->error();
  EXPECT_FALSE(gtk_widget_get_visible(window));

  ASSERT_TRUE(click_newest_notification());
  EXPECT_TRUE(engine::wait_until([&] { return gtk_widget_get_visible(window); }));
  EXPECT_EQ(clicks_on_main_thread, 1);
  engine::close_all_windows();
}

// The handler is made, copied, called and let go on the main thread alone:
// for a notification shown and clicked, and for one the service refuses.
TEST(NotificationClick, HandlerNeverLeavesTheMainThread) {
  auto tally = std::make_shared<ThreadProbe::Tally>();
  std::vector<platform::Status> answers;
  auto record = [&answers](platform::Status status) { answers.push_back(std::move(status)); };
  env().app->show_notification("Click me", "", ThreadProbe(tally), record);
  ASSERT_TRUE(engine::wait_until([&] { return answers.size() == 1; }));
  ASSERT_TRUE(answers[0].has_value()) << answers[0].error();
  ASSERT_TRUE(click_newest_notification());
  EXPECT_TRUE(engine::wait_until([&] { return tally->calls == 1; }));

  ASSERT_TRUE(engine::replace_notify_method("raise dbus.exceptions.DBusException('refused')"));
  const int live = tally->live;
  env().app->show_notification("Refused", "", ThreadProbe(tally), record);
  ASSERT_TRUE(engine::wait_until([&] { return answers.size() == 2; }));
  EXPECT_FALSE(answers[1].has_value());
  // The refused notification's handler is let go.
  EXPECT_TRUE(engine::wait_until([&] { return tally->live == live; }));
  EXPECT_EQ(tally->off_main, 0);
  env().replace_notification_daemon("{}");
}

}  // namespace

// Engine tests of the GTK/WebKitGTK backend, in real windows.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ranges>
#include <set>
#include <sstream>
#include <thread>

#include "application.hpp"
#include "engine_harness.hpp"
#include "gobject.hpp"
#include "menu_bar.hpp"
#include "standard_items.hpp"
#include "widget_tree.hpp"
#include "x11_tools.hpp"

namespace {

using engine::env;
using engine::run_js;
using nlohmann::json;

const std::string kAssets = "ostrelshell://localhost";

class Engine : public ::testing::Test {
 protected:
  void TearDown() override { engine::close_all_windows(); }

  static std::string product(const std::string& path) { return env().product->origin() + path; }
  static std::string foreign(const std::string& path) { return env().foreign->origin() + path; }

  // Opens `url` in a new window and waits until it has loaded.
  static void open(const std::string& label, const std::string& url,
                   const std::string& initialization_script = "") {
    ASSERT_NE(engine::open_window(label, url, initialization_script), nullptr);
    ASSERT_TRUE(engine::wait_for_load(label)) << "no page load in " << label << " for " << url;
  }

  static std::string response_header(const std::string& label, const char* name) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(engine::view_of(label));
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    return value != nullptr ? value : "";
  }

  static std::string mime_type(const std::string& label) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(engine::view_of(label));
    return webkit_uri_response_get_mime_type(webkit_web_resource_get_response(resource));
  }

  // A script that calls the command entry and reports how the promise ended.
  static std::string invoke(const std::string& name, const std::string& args = "{}") {
    return "try { return {resolved: await window.__WEBSHELL_IPC__.invoke(" + json(name).dump() +
           ", " + args + ")}; } catch (error) { return {rejected: error}; }";
  }
};

// ---- Asset scheme ---------------------------------------------------------

struct AssetCase {
  const char* name;
  const char* path;
  const char* mime;
  const char* text;  // what the served document shows
};

class AssetScheme : public Engine, public ::testing::WithParamInterface<AssetCase> {};

TEST_P(AssetScheme, ServesPackagedFilesByPathWithFallbacks) {
  const AssetCase& row = GetParam();
  open("assets", kAssets + row.path);
  EXPECT_EQ(mime_type("assets"), row.mime);
  const json text = run_js("assets", "return document.documentElement.textContent;");
  ASSERT_TRUE(text.is_string()) << text;
  EXPECT_NE(text.get<std::string>().find(row.text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AssetScheme,
    ::testing::Values(
        AssetCase{"Stylesheet", "/boot.css", "text/css", "marker-css"},
        AssetCase{"Index", "/index.html", "text/html", "index page"},
        AssetCase{"MissingPathServesIndex", "/no/such/file", "text/html", "index page"},
        AssetCase{"HtmlExtension", "/about", "text/html", "about page"},
        AssetCase{"FolderIndex", "/docs", "text/html", "docs page"},
        AssetCase{"FolderIndexWithSlash", "/docs/", "text/html", "docs page"},
        AssetCase{"QueryIgnored", "/index.html?path=%2Fdashboard", "text/html", "index page"},
        AssetCase{"NoFileSystem", "/%2e%2e/%2e%2e/etc/hostname", "text/html", "index page"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, HtmlCarriesThePolicyWithScriptHashesAndTheEngineEnforcesIt) {
  env().product->page("/probe", "ok");
  env().foreign->page("/probe", "ok");
  open("assets", kAssets + "/index.html");
  const platform::Manifest& manifest = env().app->manifest();
  const std::string expected = "default-src 'self'; connect-src 'self' " + env().product->origin() +
                               "; script-src 'self' " + manifest.script_hashes.at(0) + " " +
                               manifest.script_hashes.at(1) + "; style-src 'self'";
  const std::string fetch_policy =
      "const response = await fetch('/about');"
      "return [response.headers.get('content-type'),"
      "        response.headers.get('content-security-policy'),"
      "        (await fetch('/boot.css')).headers.get('content-security-policy')];";
  EXPECT_EQ(run_js("assets", fetch_policy), json({"text/html; charset=utf-8", expected, nullptr}));
  // The engine enforces it: the packaged script, the stylesheet and the
  // hashed inline script apply; an inline script without a hash does not;
  // connections reach the product origin only.
  EXPECT_EQ(run_js("assets",
                   "const reach = (url) => fetch(url, {mode: 'no-cors'}).then(() => true,"
                   "                                                    () => false);"
                   "return [window.bootRan, window.hashedRan, window.inlineRan === undefined,"
                   "        getComputedStyle(document.body).color,"
                   "        await reach(" +
                       json(product("/probe")).dump() + "), await reach(" +
                       json(foreign("/probe")).dump() + ")];"),
            json({true, true, true, "rgb(1, 2, 3)", true, false}));
  EXPECT_EQ(env().foreign->requests_for("/probe"), 0);
}

TEST_F(Engine, AssetsAreRefusedToWebViewsOfOtherWindows) {
  // A web view that is not a shell window, on the same web context.
  GtkWidget* window = gtk_window_new();
  auto* app = static_cast<platform::gtk::GtkShellApp*>(env().app);
  auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context(),
                                       "network-session", app->network_session(), nullptr));
  gtk_window_set_child(GTK_WINDOW(window), view);
  bool failed = false;
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
                     *static_cast<bool*>(data) = true;
                     return FALSE;
                   }),
                   &failed);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (kAssets + "/index.html").c_str());
  EXPECT_TRUE(engine::wait_until([&] { return failed; }));
  g_signal_handlers_disconnect_by_data(view, &failed);
  gtk_window_destroy(GTK_WINDOW(window));
}

// ---- Windows --------------------------------------------------------------

TEST_F(Engine, InitializationScriptRunsBeforePageScriptsInTheTopFrameOnly) {
  env().product->page("/init",
                      "<!doctype html><script>window.order.push('page');</script>"
                      "<iframe src=\"/init-frame\"></iframe>");
  env().product->page("/init-frame", "<!doctype html><p>frame</p>");
  open("main", product("/init"), "window.order = ['init'];");
  EXPECT_EQ(run_js("main", "return [window.order, typeof frames[0].order];"),
            json::parse(R"([["init", "page"], "undefined"])"));
}

TEST_F(Engine, WindowsTakeTheirSettingsAndAreFoundByTheirUniqueLabel) {
  open("main", "index.html?path=%2Fx");
  EXPECT_EQ(engine::env().record.loads.back().url, kAssets + "/index.html?path=%2Fx");
  platform::WindowSettings again;
  again.label = "main";
  again.url = "index.html";
  EXPECT_FALSE(env().app->create_window(std::move(again)));
  EXPECT_NE(env().app->get_window("main"), nullptr);
  EXPECT_EQ(env().app->get_window("dashboard"), nullptr);

  GtkWindow* window = engine::gtk_window_of("main");
  int width = 0;
  int height = 0;
  GtkWidget* view = GTK_WIDGET(engine::view_of("main"));
  gtk_widget_get_size_request(view, &width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(320, 240));
  EXPECT_EQ(std::make_pair(gtk_widget_get_width(view), gtk_widget_get_height(view)),
            std::make_pair(640, 480));

  // The manifest's compiled-in icon is the window's icon.
  const auto icon = engine::window_icon(window);
  ASSERT_EQ(icon.size(), 2u + 32 * 32);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  EXPECT_EQ(icon[2], 0xff0a1f3dUL);

  gtk_window_close(window);
  EXPECT_TRUE(engine::wait_until([] { return env().app->get_window("main") == nullptr; }));
}

TEST_F(Engine, WindowsRefuseRequestsTheyCannotCarryOut) {
  env().product->page("/refuse", "<!doctype html><p>refuse</p>");
  open("main", product("/refuse"));
  platform::Window* window = env().app->get_window("main");
  // Schemes the web view cannot show as a page are refused, not run: a
  // javascript: URL would otherwise run in the page.
  for (const char* target : {"javascript:document.title='ran'", "mailto:a@example.com"}) {
    const auto refused = window->navigate(*url::Url::parse(target));
    ASSERT_FALSE(refused) << target;
    EXPECT_EQ(refused.error(), "window main cannot load " +
                                   std::string(url::Url::parse(target)->scheme()) +
                                   ": URLs as a page");
  }
  EXPECT_EQ(run_js("main", "return document.title;"), "");

  // Once the page has agreed to be left, the window takes no more requests,
  // so that whoever asked does not go on as if it had been shown.
  g_signal_emit_by_name(engine::view_of("main"), "close");
  const platform::Status closing = platform::fail("window main is closing");
  EXPECT_EQ(window->navigate(*url::Url::parse(product("/refuse"))), closing);
  EXPECT_EQ(window->reload(), closing);
  EXPECT_EQ(window->unminimize(), closing);
  EXPECT_EQ(window->show(), closing);
  EXPECT_EQ(window->set_focus(), closing);
  EXPECT_TRUE(engine::wait_until([] { return env().app->get_window("main") == nullptr; }));
}

TEST_F(Engine, PageLoadsReportStartedThenFinishedAndNavigationsCanBeCancelled) {
  env().product->page("/loads", "<!doctype html><p>loads</p>");
  env().product->page("/blocked", "<!doctype html><p>blocked</p>");
  const std::size_t seen = env().record.loads.size();
  open("main", product("/loads"));
  std::vector<std::pair<std::string, platform::PageLoadEvent>> loads;
  for (std::size_t i = seen; i < env().record.loads.size(); ++i) {
    const auto& load = env().record.loads[i];
    EXPECT_EQ(load.label, "main");
    loads.emplace_back(load.url, load.event);
  }
  using enum platform::PageLoadEvent;
  EXPECT_EQ(loads, (decltype(loads){{product("/loads"), Started}, {product("/loads"), Finished}}));

  // The navigation handler said no: nothing reaches the server, nothing loads.
  auto target = url::Url::parse(product("/blocked"));
  ASSERT_TRUE(env().app->get_window("main")->navigate(*target));
  EXPECT_TRUE(engine::wait_until([&] {
    return !env().record.navigations.empty() &&
           env().record.navigations.back() == product("/blocked");
  }));
  engine::wait_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(env().product->requests_for("/blocked"), 0);
  EXPECT_EQ(env().record.loads.back().url, product("/loads"));
}

TEST_F(Engine, ALoadWhoseAddressCannotBeReadIsStillReported) {
  // A first load that fails leaves the view without an address: WebKit
  // reports its end with an empty URI, which parses as no URL.
  const std::size_t seen = env().record.loads.size();
  ASSERT_NE(engine::open_window("main", "http://unreachable.invalid/"), nullptr);
  EXPECT_TRUE(engine::wait_until([&] {
    const auto& loads = env().record.loads;
    return std::any_of(loads.begin() + static_cast<std::ptrdiff_t>(seen), loads.end(),
                       [](const engine::PageLoad& load) {
                         return load.event == platform::PageLoadEvent::Finished &&
                                load.url == platform::unknown_page_url().href();
                       });
  }));
}

TEST_F(Engine, NewWindowRequestsReachTheHandlerAndOpenNoWindow) {
  env().product->page("/opener", "<!doctype html><a id=\"link\" target=\"_blank\" href=\"" +
                                     foreign("/linked") + "\">link</a>");
  open("main", product("/opener"));
  env().record.new_windows.clear();
  run_js("main", "window.open(" + json(foreign("/popup")).dump() +
                     "); document.getElementById('link').click(); return true;");
  EXPECT_TRUE(engine::wait_until([] { return env().record.new_windows.size() == 2; }));
  EXPECT_EQ(std::set<std::string>(env().record.new_windows.begin(), env().record.new_windows.end()),
            (std::set<std::string>{foreign("/popup"), foreign("/linked")}));
  engine::wait_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(
      g_list_length(gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()))), 1u);
  EXPECT_EQ(env().foreign->requests_for("/popup") + env().foreign->requests_for("/linked"), 0);
  EXPECT_EQ(std::string(webkit_web_view_get_uri(engine::view_of("main"))), product("/opener"));
}

// Web content processes started by this program (children of bubblewrap
// when the sandbox is on).
std::vector<pid_t> web_processes() {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    const pid_t pid = std::stoi(name);
    parents[pid] = parent;
    names[pid] = line.substr(line.find('(') + 1, close - line.find('(') - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, name] : names) {
    if (name != "WebKitWebProces") continue;
    for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
      if (up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// What the window shows once the loop has had time to carry out anything
// still pending.
std::string shown_after_a_while(const std::string& label) {
  engine::wait_until([] { return false; }, std::chrono::milliseconds(500));
  return webkit_web_view_get_uri(engine::view_of(label));
}

// Navigations whose Referer does not tell the frame: the top document is
// asked before any request goes out. A page's own script leaving it is the
// top frame's, with or without a Referer, and is refused unrequested; loads
// into the page's frames go out and are judged again on their response.
struct FrameCase {
  const char* name;
  std::string page;  // the product page's body; JUDGED stands for the URL
  platform::Frame frame;
  std::string fragment = "";  // follows JUDGED in the page
};

class FrameQuestion : public Engine, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameQuestion, WindowsAskTheTopDocumentWhichFrameANavigationIsFor) {
  const FrameCase& row = GetParam();
  const std::string path = std::string("/judged-") + row.name;
  const std::string judged = foreign(path);
  env().foreign->page(path, "<!doctype html><p>elsewhere</p>");
  std::string page = row.page;
  page.replace(page.find("JUDGED"), 6, judged + row.fragment);
  const std::string host = std::string("/frames-") + row.name;
  env().product->page(host, "<!doctype html>" + page);
  env().record.frames.clear();
  open(row.name, product(host));
  ASSERT_TRUE(engine::wait_until([] { return env().record.frames.size() >= 2; }))
      << testing::PrintToString(env().record.frames.size());
  // Nothing else arrives for it.
  engine::wait_until([] { return false; }, std::chrono::milliseconds(500));
  const std::vector<std::pair<std::string, platform::Frame>> expected = {
      {judged + row.fragment, platform::Frame::Unknown}, {judged + row.fragment, row.frame}};
  EXPECT_EQ(env().record.frames, expected);
  EXPECT_EQ(env().foreign->requests_for(path), row.frame == platform::Frame::Sub ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FrameQuestion,
    ::testing::Values(
        FrameCase{"script", "<script>setTimeout(() => { location.href = 'JUDGED'; }, 50);</script>",
                  platform::Frame::Top},
        FrameCase{"no_referrer",
                  "<meta name=referrer content=no-referrer>"
                  "<script>setTimeout(() => { location.href = 'JUDGED'; }, 50);</script>",
                  platform::Frame::Top},
        FrameCase{"frame_source", "<iframe src='JUDGED'></iframe>", platform::Frame::Sub},
        FrameCase{"frame_source_with_fragment", "<iframe src='JUDGED'></iframe>",
                  platform::Frame::Sub, "#part"}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Links and forms whose target picks the frame: the engine names none, and
// a Referer speaks for the document that starts the navigation, not for
// the frame it loads into. A product page posts into its named frame (the
// frame's server gets the fields), a foreign frame's link the user follows
// to the top frame is the top frame's and goes out of the window, and a
// foreign frame's script sending the top frame away after the user's click
// is stopped at its response, with the product page still shown.
struct TargetCase {
  const char* name;
  std::string page;   // the product page's body; JUDGED stands for the URL
  std::string frame;  // a foreign frame's page, FRAME in `page` its URL
  std::string query;  // what a GET form adds to the URL
  std::vector<platform::Frame> judged_as;
  int requests;
  // The user follows the page's first link from the keyboard (always so
  // with a foreign frame: its only link is the page's first stop).
  bool keyboard = false;
};

class FrameTargets : public Engine, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(FrameTargets, AreJudgedByTheFrameTheyLoadInto) {
  const TargetCase& row = GetParam();
  const std::string path = std::string("/judged-target-") + row.name;
  const std::string judged = foreign(path);
  env().foreign->page(path, "<!doctype html><p>elsewhere</p>");
  auto fill = [](std::string text, const std::string& word, const std::string& value) {
    if (auto at = text.find(word); at != std::string::npos) text.replace(at, word.size(), value);
    return text;
  };
  const std::string frame_path = std::string("/frame-") + row.name;
  env().foreign->page(frame_path, "<!doctype html>" + fill(row.frame, "JUDGED", judged));
  const std::string host = std::string("/targets-") + row.name;
  env().product->page(host, "<!doctype html>" + fill(fill(row.page, "JUDGED", judged), "FRAME",
                                                     foreign(frame_path)));
  env().record.frames.clear();
  open(row.name, product(host));
  if (!row.frame.empty()) {
    ASSERT_TRUE(engine::wait_until([&] { return env().foreign->requests_for(frame_path) == 1; }));
  }
  if (!row.frame.empty() || row.keyboard) {
    engine::wait_until([] { return false; }, std::chrono::milliseconds(300));
    engine::focus_window(engine::gtk_window_of(row.name));
    engine::press_keys({"Tab"});
    engine::press_keys({"Return"});
  }
  const std::size_t count = row.judged_as.size();
  ASSERT_TRUE(engine::wait_until([&] { return env().record.frames.size() >= count; }))
      << testing::PrintToString(env().record.frames);
  EXPECT_EQ(shown_after_a_while(row.name), product(host));
  std::vector<std::pair<std::string, platform::Frame>> expected;
  for (platform::Frame frame : row.judged_as) expected.emplace_back(judged + row.query, frame);
  EXPECT_EQ(env().record.frames, expected);
  EXPECT_EQ(env().foreign->requests_for(path), row.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FrameTargets,
    ::testing::Values(
        // A script's submit() fires no submit event, and a script's click()
        // is not the user's: nothing reports them, and the page is asked.
        TargetCase{"form_posted_by_script",
                   "<iframe name=acs></iframe><form id=f method=post target=acs action='JUDGED'>"
                   "<input name=code value=1></form><script>setTimeout(() => f.submit(), 50);"
                   "</script>",
                   "",
                   "",
                   {platform::Frame::Unknown, platform::Frame::Sub},
                   1},
        TargetCase{"get_form",
                   "<iframe name=acs></iframe><form id=f target=acs action='JUDGED'>"
                   "<input name=q value='a b'></form><script>setTimeout(() => f.submit(), 50);"
                   "</script>",
                   "",
                   "?q=a+b",
                   {platform::Frame::Unknown, platform::Frame::Sub},
                   1},
        TargetCase{"submitter_formtarget",
                   "<iframe name=acs></iframe><form id=f action='JUDGED'><button id=b "
                   "formtarget=acs formmethod=post>go</button></form>"
                   "<script>setTimeout(() => f.requestSubmit(b), 50);</script>",
                   "",
                   "",
                   {platform::Frame::Sub},
                   1},
        TargetCase{"link",
                   "<iframe name=acs></iframe><a id=l target=acs href='JUDGED'>go</a>"
                   "<script>setTimeout(() => l.click(), 50);</script>",
                   "",
                   "",
                   {platform::Frame::Unknown, platform::Frame::Sub},
                   1},
        TargetCase{"area_under_base_target",
                   "<base target=acs><iframe name=acs></iframe><map name=m><area id=l "
                   "shape=default href='JUDGED'></map><script>setTimeout(() => l.click(), 50);"
                   "</script>",
                   "",
                   "",
                   {platform::Frame::Unknown, platform::Frame::Sub},
                   1},
        // The user's own click reports the frame its target picks.
        TargetCase{"link_the_user_follows",
                   "<a target=acs href='JUDGED'>go</a><iframe name=acs></iframe>",
                   "",
                   "",
                   {platform::Frame::Sub},
                   1,
                   true},
        // A click a later listener of the page cancels reports nothing, so
        // the page's own navigation to the link's URL is the top frame's.
        TargetCase{"click_cancelled_by_a_later_listener",
                   "<a id=l target=acs href='JUDGED'>go</a><iframe name=acs></iframe><script>"
                   "addEventListener('click', (event) => { event.preventDefault();"
                   " location.href = l.href; });</script>",
                   "",
                   "",
                   {platform::Frame::Unknown, platform::Frame::Top},
                   0,
                   true},
        // Form data a script builds is no submission.
        TargetCase{"form_data_built_by_script",
                   "<iframe name=acs></iframe><form id=f target=acs action='JUDGED'></form>"
                   "<script>setTimeout(() => { new FormData(f); location.href = f.action; }, 50);"
                   "</script>",
                   "",
                   "",
                   {platform::Frame::Unknown, platform::Frame::Top},
                   0},
        TargetCase{"foreign_link_to_top",
                   "<iframe src='FRAME'></iframe>",
                   "<a target=_top href='JUDGED'>go</a>",
                   "",
                   {platform::Frame::Top},
                   0},
        TargetCase{"foreign_link_to_parent",
                   "<iframe src='FRAME'></iframe>",
                   "<a target=_parent href='JUDGED'>go</a>",
                   "",
                   {platform::Frame::Top},
                   0},
        TargetCase{"foreign_script_after_click",
                   "<iframe src='FRAME'></iframe>",
                   "<a id=l href='#'>go</a><script>l.onclick = (event) => {"
                   " event.preventDefault(); top.location = 'JUDGED'; };</script>",
                   "",
                   {platform::Frame::Sub, platform::Frame::Top},
                   1}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// Packaged pages keep to their origin in every frame, by their content
// security policy (default-src 'self', no frame-src), which the engine
// checks for their frames: no frame of another origin can be made, and a
// packaged frame cannot send itself to the web. So every navigation to the
// web out of a packaged page is its top frame's.
TEST_F(Engine, PackagedPagesFramesNeverLoadTheWeb) {
  env().product->page("/made", "<!doctype html><p>made</p>");
  env().product->page("/left", "<!doctype html><p>left</p>");
  auto encoded = [](const std::string& text) {
    char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result(escaped);
    g_free(escaped);
    return result;
  };
  open("made", kAssets + "/framed.html?frame=" + encoded(product("/made")));
  open("left",
       kAssets + "/framed.html?frame=" + encoded("/leaving.html?to=" + encoded(product("/left"))));
  ASSERT_TRUE(engine::wait_until(
      [] { return run_js("left", "return window.leavingRan === true;") == true; }));
  engine::wait_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(env().product->requests_for("/made"), 0);
  EXPECT_EQ(env().product->requests_for("/left"), 0);
  EXPECT_EQ(
      shown_after_a_while("left"),
      kAssets + "/framed.html?frame=" + encoded("/leaving.html?to=" + encoded(product("/left"))));
}

TEST_F(Engine, KilledWebProcessReloadsThePage) {
  env().product->page("/crash", "<!doctype html><p>crash</p>");
  open("main", product("/crash"));
  const auto processes = web_processes();
  ASSERT_FALSE(processes.empty());
  for (pid_t pid : processes) kill(pid, SIGKILL);
  // The reload may come from the cache; the page is back either way.
  EXPECT_TRUE(engine::wait_for_load("main", product("/crash")));
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "crash");
}

// ---- Hand-over to the standby view -----------------------------------------

// The packaged index page sends the top frame away, as a boot page does
// once its probe has answered.
void leave_for(const std::string& label, const std::string& url) {
  run_js(label, "location.replace(" + json(url).dump() + "); return true;");
}

// The web processes started since `before` was taken. WebKit keeps the
// process of a closed http(s) page for a while, so earlier cases may leave
// some behind.
std::vector<pid_t> started_since(const std::vector<pid_t>& before) {
  std::vector<pid_t> started;
  for (pid_t pid : web_processes()) {
    if (std::ranges::find(before, pid) == before.end()) started.push_back(pid);
  }
  return started;
}

std::vector<std::string> loads_of(const std::string& label) {
  std::vector<std::string> seen;
  for (const auto& load : env().record.loads) {
    if (load.label != label) continue;
    seen.push_back(load.url +
                   (load.event == platform::PageLoadEvent::Started ? " started" : " finished"));
  }
  return seen;
}

// The standby view of a window whose shown view is `shown`, once it has
// loaded about:blank and so is ready to take over; null if it never is.
WebKitWebView* ready_standby(WebKitWebView* shown) {
  GtkWidget* standby = gtk_widget_get_prev_sibling(GTK_WIDGET(shown));
  if (!WEBKIT_IS_WEB_VIEW(standby)) return nullptr;
  auto* view = WEBKIT_WEB_VIEW(standby);
  const bool ready = engine::wait_until([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && std::string_view(uri) == "about:blank" &&
           !webkit_web_view_is_loading(view);
  });
  return ready ? view : nullptr;
}

TEST_F(Engine, HandOverShowsTheFirstHttpPageInTheStandbyViewAndItsProcess) {
  env().product->page("/handed", "<!doctype html><p>handed</p>");
  env().record.loads.clear();
  env().record.navigations.clear();
  const std::string index = kAssets + "/index.html";
  const auto before = web_processes();
  open("main", index,
       "window.initRan = true; window.first = [innerWidth, document.visibilityState];");
  WebKitWebView* first = engine::view_of("main");
  // The standby view's process starts alongside the index page's.
  ASSERT_TRUE(engine::wait_until([&] { return started_since(before).size() == 2; }))
      << started_since(before).size() << " web processes started";
  const auto started = started_since(before);
  // The standby view, beneath the shown one, takes over once it has loaded
  // about:blank.
  ASSERT_NE(ready_standby(first), nullptr);

  g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
  leave_for("main", product("/handed"));
  ASSERT_TRUE(engine::wait_for_load("main", product("/handed")));
  EXPECT_NE(engine::view_of("main"), first);
  // The index page's view goes.
  EXPECT_TRUE(engine::wait_until([&] { return first == nullptr; }));
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "handed");
  EXPECT_EQ(env().product->requests_for("/handed"), 1);
  // WebKit keeps the process of a view that has shown only about:blank for
  // its first real page: no process started for the product page, and the
  // index page's went with its view.
  ASSERT_TRUE(engine::wait_until([&] { return started_since(before).size() == 1; }))
      << started_since(before).size() << " web processes started";
  EXPECT_NE(std::ranges::find(started, started_since(before).front()), started.end());

  // No handler heard of about:blank; the product view's loads are the
  // window's.
  EXPECT_EQ(loads_of("main"), (std::vector<std::string>{index + " started", index + " finished",
                                                        product("/handed") + " started",
                                                        product("/handed") + " finished"}));
  for (const auto& navigation : env().record.navigations) {
    EXPECT_EQ(navigation.find("about:"), std::string::npos) << navigation;
  }
  // The program judged the page once, in the view it left.
  EXPECT_EQ(std::ranges::count(env().record.navigations, product("/handed")), 1);
  // The initialisation script and the command channel serve the shown
  // view, and a call is judged by the page of the view that sent it.
  EXPECT_EQ(run_js("main", "return window.initRan === true;"), true);
  // Its page started as a shown page does: its width known, its document
  // visible.
  const auto first_seen = run_js("main", "return window.first;");
  EXPECT_GT(first_seen[0].get<int>(), 0) << first_seen;
  EXPECT_EQ(first_seen[1], "visible") << first_seen;
  EXPECT_EQ(run_js("main", invoke("native_info"))["resolved"]["page"], product("/handed"));

  // Back lands neither on the index page nor on about:blank, from the
  // page or from the window's own Back.
  run_js("main", "history.back(); return true;");
  auto* window = dynamic_cast<platform::gtk::ShellWindow*>(env().app->get_window("main"));
  ASSERT_NE(window, nullptr);
  window->steps().go_back();
  EXPECT_EQ(shown_after_a_while("main"), product("/handed"));
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "handed");
}

TEST_F(Engine, HandOverRefusesARedirectOfTheHandedOverPageBeforeItsRequest) {
  // The product page sends the window on to a page that belongs in the
  // browser: the standby view knows its load is the top frame's, and so
  // is the redirect.
  env().product->redirect("/away", foreign("/judged-away"));
  env().foreign->page("/judged-away", "<!doctype html><p>away</p>");
  env().record.frames.clear();
  open("main", kAssets + "/index.html");
  ASSERT_NE(ready_standby(engine::view_of("main")), nullptr);
  leave_for("main", product("/away"));
  ASSERT_TRUE(engine::wait_until([] { return !env().record.frames.empty(); }));
  engine::wait_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(env().product->requests_for("/away"), 1);
  const std::vector<std::pair<std::string, platform::Frame>> expected = {
      {foreign("/judged-away"), platform::Frame::Top}};
  EXPECT_EQ(env().record.frames, expected);
  EXPECT_EQ(env().foreign->requests_for("/judged-away"), 0);
}

TEST_F(Engine, HandOverWaitsForAStandbyViewStillLoadingAboutBlank) {
  env().product->page("/early", "<!doctype html><p>early</p>");
  const auto before = web_processes();
  open("main", kAssets + "/index.html");
  ASSERT_TRUE(engine::wait_until([&] { return started_since(before).size() == 2; }))
      << started_since(before).size() << " web processes started";
  const auto started = started_since(before);
  // The page leaves as soon as it has loaded, often before the standby
  // view has loaded about:blank; the navigation waits for that view rather
  // than leave in place, which would start a third process.
  leave_for("main", product("/early"));
  ASSERT_TRUE(engine::wait_for_load("main", product("/early")));
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "early");
  EXPECT_EQ(env().product->requests_for("/early"), 1);
  ASSERT_TRUE(engine::wait_until([&] { return started_since(before).size() == 1; }))
      << started_since(before).size() << " web processes started";
  EXPECT_NE(std::ranges::find(started, started_since(before).front()), started.end());
}

TEST_F(Engine, HandOverEndsWhenTheWindowIsSentElsewhereFirst) {
  env().product->page("/asked", "<!doctype html><p>asked</p>");
  env().product->page("/later", "<!doctype html><p>later</p>");
  open("main", kAssets + "/index.html");
  WebKitWebView* first = engine::view_of("main");
  ASSERT_TRUE(env().app->get_window("main")->navigate(*url::Url::parse(product("/asked"))));
  ASSERT_TRUE(engine::wait_for_load("main", product("/asked")));
  EXPECT_EQ(engine::view_of("main"), first);
  // The standby view is gone: a packaged page shown afterwards leaves in place.
  ASSERT_TRUE(env().app->get_window("main")->navigate(*url::Url::parse(kAssets + "/about.html")));
  ASSERT_TRUE(engine::wait_for_load("main", kAssets + "/about.html"));
  leave_for("main", product("/later"));
  ASSERT_TRUE(engine::wait_for_load("main", product("/later")));
  EXPECT_EQ(engine::view_of("main"), first);
}

TEST_F(Engine, HandOverReportsTheProductViewsFailureAndTheWindowShowsAnotherPage) {
  std::string origin;
  {
    // A port that was just free again: nothing listens there now.
    engine::LoopbackServer gone;
    origin = gone.origin();
  }
  env().record.load_failures.clear();
  open("main", kAssets + "/index.html");
  WebKitWebView* standby = ready_standby(engine::view_of("main"));
  ASSERT_NE(standby, nullptr);
  std::vector<std::string> standby_loads;
  const gulong watch = g_signal_connect(
      standby, "load-changed",
      G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, std::vector<std::string>* loads) {
        if (event == WEBKIT_LOAD_STARTED) loads->emplace_back(webkit_web_view_get_uri(view));
      }),
      &standby_loads);
  leave_for("main", origin + "/dashboard");
  ASSERT_TRUE(engine::wait_until([] { return !env().record.load_failures.empty(); }));
  g_signal_handler_disconnect(standby, watch);
  // The standby view carried the failed load.
  EXPECT_EQ(standby_loads, std::vector<std::string>{origin + "/dashboard"});
  EXPECT_EQ(env().record.load_failures.front().url, origin + "/dashboard");
  EXPECT_EQ(env().record.load_failures.front().kind, platform::LoadFailureKind::Network);
  // The program's answer, a screen of its own, comes up in the window.
  ASSERT_TRUE(env().app->get_window("main")->navigate(*url::Url::parse(kAssets + "/about.html")));
  ASSERT_TRUE(engine::wait_for_load("main", kAssets + "/about.html"));
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "about page");
}

TEST_F(Engine, HandOverEndsWhenTheWindowIsSentElsewhereWhileTheProductIsOnItsWay) {
  env().product->page("/slow", "<!doctype html><p>slow</p>");
  env().product->page("/asked", "<!doctype html><p>asked</p>");
  env().product->hold("/slow");
  open("main", kAssets + "/index.html");
  ASSERT_NE(ready_standby(engine::view_of("main")), nullptr);
  leave_for("main", product("/slow"));
  ASSERT_TRUE(engine::wait_until([] { return env().product->requests_for("/slow") == 1; }));
  ASSERT_TRUE(env().app->get_window("main")->navigate(*url::Url::parse(product("/asked"))));
  ASSERT_TRUE(engine::wait_for_load("main", product("/asked")));
  // The page the standby view was loading arrives after the program's own
  // and never replaces it.
  env().product->release();
  EXPECT_EQ(shown_after_a_while("main"), product("/asked"));
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "asked");
}

TEST_F(Engine, HandOverNeverLetsAPackagedPageOverwriteTheProgramsPage) {
  // The program sends the window away while the packaged page is about to
  // leave on its own; the page's navigation comes second and is refused.
  env().product->page("/slow", "<!doctype html><p>slow</p>");
  env().product->page("/own", "<!doctype html><p>own</p>");
  env().product->hold("/slow");
  open("main", kAssets + "/index.html");
  ASSERT_TRUE(env().app->get_window("main")->navigate(*url::Url::parse(product("/slow"))));
  ASSERT_TRUE(engine::wait_until([] { return env().product->requests_for("/slow") == 1; }));
  leave_for("main", product("/own"));
  env().product->release();
  ASSERT_TRUE(engine::wait_for_load("main", product("/slow")));
  EXPECT_EQ(shown_after_a_while("main"), product("/slow"));
  EXPECT_EQ(env().product->requests_for("/own"), 0);
  // Once the program's page is there, pages navigate as before.
  leave_for("main", product("/own"));
  EXPECT_TRUE(engine::wait_for_load("main", product("/own")));
}

TEST_F(Engine, HandOverGivesUpOnAStandbyViewThatNeverLoadsAboutBlank) {
  env().product->page("/late", "<!doctype html><p>late</p>");
  // A new window's web processes are each stopped as soon as they appear,
  // before the standby view's can load about:blank, and all but one go on.
  // Which of them is the standby view's the engine does not say, and the
  // order it asks for them in depends on the processes it keeps in reserve
  // (WebKitGTK 2.54 often gives the shown view one kept from before). So a
  // window is opened until the one held back is the standby's: its shown
  // view loads the index page while the standby view still waits.
  WebKitWebView* shown = nullptr;
  WebKitWebView* standby = nullptr;
  pid_t held = 0;
  // Resumed however the test ends: a process left stopped would hold every
  // later window of this run.
  std::vector<pid_t> stopped;
  const std::unique_ptr<void, std::function<void(void*)>> resume(&stopped, [&stopped](void*) {
    for (pid_t pid : stopped) kill(pid, SIGCONT);
  });
  for (int attempt = 0; attempt < 6 && held == 0; ++attempt) {
    const auto before = web_processes();
    const std::size_t loads = env().record.loads.size();
    ASSERT_NE(engine::open_window("main", kAssets + "/index.html"), nullptr);
    shown = engine::view_of("main");
    standby = WEBKIT_WEB_VIEW(gtk_widget_get_prev_sibling(GTK_WIDGET(shown)));
    ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(standby));
    std::vector<pid_t> window_processes;
    ASSERT_TRUE(engine::wait_until([&] {
      for (pid_t pid : started_since(before)) {
        if (std::ranges::find(window_processes, pid) != window_processes.end()) continue;
        kill(pid, SIGSTOP);
        window_processes.push_back(pid);
        stopped.push_back(pid);
      }
      return window_processes.size() >= 2;
    }));
    std::ranges::sort(window_processes);
    const pid_t candidate = window_processes[attempt % 2];
    kill(window_processes[1 - attempt % 2], SIGCONT);
    const auto index_loaded = [&] {
      return std::ranges::any_of(env().record.loads | std::views::drop(loads), [](const auto& l) {
        return l.label == "main" && l.event == platform::PageLoadEvent::Finished;
      });
    };
    const auto standby_ready = [&] {
      const char* uri = webkit_web_view_get_uri(standby);
      return uri != nullptr && std::string_view(uri) == "about:blank" &&
             !webkit_web_view_is_loading(standby);
    };
    engine::wait_until([&] { return index_loaded() || standby_ready(); });
    if (index_loaded() && !standby_ready()) {
      held = candidate;
    } else {
      kill(candidate, SIGCONT);
      engine::close_all_windows();
    }
  }
  ASSERT_NE(held, 0) << "no window's standby view could be held before about:blank";
  g_object_add_weak_pointer(G_OBJECT(standby), reinterpret_cast<gpointer*>(&standby));
  leave_for("main", product("/late"));
  // The shown view loads the page itself once the standby view has had
  // its time, and the standby view goes.
  const bool loaded = engine::wait_for_load("main", product("/late"));
  kill(held, SIGCONT);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(engine::view_of("main"), shown);
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "late");
  EXPECT_EQ(env().product->requests_for("/late"), 1);
  EXPECT_TRUE(engine::wait_until([&] { return standby == nullptr; }));
}

TEST_F(Engine, HandOverKeepsAboutBlankOutOfReachOfEveryHistoryStep) {
  env().product->page("/one", "<!doctype html><p>one</p>");
  env().product->page("/two", "<!doctype html><p>two</p>");
  open("main", kAssets + "/index.html");
  ASSERT_NE(ready_standby(engine::view_of("main")), nullptr);
  leave_for("main", product("/one"));
  ASSERT_TRUE(engine::wait_for_load("main", product("/one")));
  auto* window = dynamic_cast<platform::gtk::ShellWindow*>(env().app->get_window("main"));
  ASSERT_NE(window, nullptr);
  GActionGroup* actions = G_ACTION_GROUP(g_application_get_default());
  // On the first product page there is nothing to go back to, and the
  // menu says so.
  EXPECT_FALSE(window->steps().can_go_back());
  EXPECT_TRUE(
      engine::wait_until([&] { return !g_action_group_get_action_enabled(actions, "back"); }));
  EXPECT_FALSE(g_action_group_get_action_enabled(actions, "forward"));

  run_js("main", "location.href = " + json(product("/two")).dump() + "; return true;");
  ASSERT_TRUE(engine::wait_for_load("main", product("/two")));
  EXPECT_TRUE(window->steps().can_go_back());
  EXPECT_TRUE(
      engine::wait_until([&] { return g_action_group_get_action_enabled(actions, "back"); }));
  // Two steps back from the page reach about:blank: refused.
  run_js("main", "history.go(-2); return true;");
  EXPECT_EQ(shown_after_a_while("main"), product("/two"));
  // Back twice in a row from the window ends on the first product page.
  window->steps().go_back();
  window->steps().go_back();
  EXPECT_EQ(shown_after_a_while("main"), product("/one"));
  EXPECT_EQ(run_js("main", "return document.body.textContent;"), "one");
  EXPECT_TRUE(engine::wait_until([&] {
    return !g_action_group_get_action_enabled(actions, "back") &&
           g_action_group_get_action_enabled(actions, "forward");
  }));
}

// ---- Command channel ------------------------------------------------------

TEST_F(Engine, AdmittedCallsReachTheHandlerWithTheCallerAsTheWebViewReportsIt) {
  env().product->page("/app", "<!doctype html><p>app</p>");
  open("main", product("/app"));
  env().record.calls.clear();
  EXPECT_EQ(
      run_js("main", invoke("native_info", "{a: [1, 'two']}")),
      json({{"resolved",
             {{"window", "main"}, {"page", product("/app")}, {"args", {{"a", {1, "two"}}}}}}}));
  EXPECT_EQ(run_js("main", invoke("native_info", "undefined"))["resolved"]["args"], json::object());
  EXPECT_EQ(run_js("main", invoke("native_fail")), json({{"rejected", "title is required"}}));
  EXPECT_EQ(run_js("main", invoke("native_unknown")), json({{"rejected", "unknown command"}}));
  EXPECT_EQ(env().record.calls.size(), 4u);

  // The packaged pages are admitted too.
  open("main-assets", kAssets + "/about");
  engine::close_all_windows();
  open("main", kAssets + "/about");
  EXPECT_EQ(run_js("main", invoke("native_info"))["resolved"]["page"], kAssets + "/about");
}

struct RefusalCase {
  const char* name;
  const char* label;
  bool foreign_page;
  const char* command;
  const char* args;
  const char* error;
};

class Refusal : public Engine, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, IsAnsweredBeforeTheHandler) {
  const RefusalCase& row = GetParam();
  env().product->page("/app", "<!doctype html><p>app</p>");
  env().foreign->page("/app", "<!doctype html><p>foreign app</p>");
  open(row.label, row.foreign_page ? foreign("/app") : product("/app"));
  env().record.calls.clear();
  EXPECT_EQ(run_js(row.label, invoke(row.command, row.args)), json({{"rejected", row.error}}));
  EXPECT_TRUE(env().record.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Refusal,
    ::testing::Values(RefusalCase{"ForeignOrigin", "main", true, "native_info", "{}",
                                  "command native_info is not allowed for this page"},
                      RefusalCase{"OtherWindow", "dashboard", false, "native_info", "{}",
                                  "command native_info is not allowed in this window"},
                      RefusalCase{"NotGranted", "main", false, "native_secret", "{}",
                                  "command native_secret is not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, AForeignFrameInsideAProductPageNeverReachesTheHandler) {
  // The frame tries the entry object of its own window and of its parent,
  // then posts to the script message handler itself, with and without a
  // guessed secret, and reports each outcome to the top frame.
  env().foreign->page(
      "/frame",
      "<!doctype html><script>(async () => {"
      "  const report = [typeof window.__WEBSHELL_IPC__];"
      "  try { await parent.__WEBSHELL_IPC__.invoke('native_info', {}); report.push('reached'); }"
      "  catch (error) { report.push(String(error.name)); }"
      "  const handler = window.webkit.messageHandlers.webshellCommand;"
      "  for (const message of [JSON.stringify({name: 'native_info', args: {}}),"
      "      JSON.stringify({secret: '00', name: 'native_info', args: {}}),"
      "      {name: 'native_info'}]) {"
      "    try { report.push(JSON.parse(await handler.postMessage(message))); }"
      "    catch (error) { report.push(String(error)); }"
      "  }"
      "  parent.postMessage(report, '*');"
      "})();</script>");
  env().product->page("/host",
                      "<!doctype html><script>window.reports = [];"
                      "addEventListener('message', (e) => window.reports.push(e.data));</script>"
                      "<iframe src=\"" +
                          foreign("/frame") + "\"></iframe>");
  env().record.calls.clear();
  open("main", product("/host"));
  const json reports = run_js("main",
                              "while (window.reports.length === 0)"
                              "  await new Promise((resolve) => setTimeout(resolve, 20));"
                              "return window.reports[0];");
  ASSERT_TRUE(reports.is_array()) << reports;
  ASSERT_EQ(reports.size(), 5u) << reports;
  EXPECT_EQ(reports[0], "undefined");
  EXPECT_EQ(reports[1], "SecurityError");
  const json refused = {{"ok", false},
                        {"error",
                         "command refused: calls are accepted only from the top frame's "
                         "command entry"}};
  for (std::size_t i = 2; i < reports.size(); ++i) EXPECT_EQ(reports[i], refused) << i;
  EXPECT_TRUE(env().record.calls.empty());
}

// ---- Menus ----------------------------------------------------------------

// The labels of a menu's entries, with sections flattened.
std::vector<std::string> labels(GMenuModel* model) {
  std::vector<std::string> out;
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    char* label = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
      out.emplace_back(label);
      g_free(label);
    } else if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      for (std::string& inner : labels(section)) out.push_back(std::move(inner));
      g_object_unref(section);
    }
  }
  return out;
}

TEST_F(Engine, AcceleratorOfACommandItemFiresTheListenerWithItsId) {
  platform::Menu menu = platform::default_menu("Engine Test");
  menu.submenus.push_back(
      {.title = "Go",
       .items = {platform::make_menu_item("go-test", "Go test", true, "CmdOrCtrl+K"),
                 platform::make_menu_item("go-shift", "Go shift", true, "CmdOrCtrl+Shift+J"),
                 platform::make_menu_item("go-off", "Go off", false, "CmdOrCtrl+L")}});
  ASSERT_TRUE(env().app->set_menu(menu));
  env().product->page("/menu", "<!doctype html><p>menu</p>");
  open("main", product("/menu"));

  GtkWindow* window = engine::gtk_window_of("main");
  // Every window shows the application's menu bar.
  GtkWidget* bar = platform::gtk::find_menu_bar(GTK_WIDGET(window));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(gtk_widget_get_visible(bar));
  EXPECT_EQ(labels(gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar))),
            (std::vector<std::string>{"_File", "_Edit", "_View", "_Window", "_Help", "Go"}));
  // The page keeps the whole inner size below the menu bar.
  GtkWidget* view = GTK_WIDGET(engine::view_of("main"));
  EXPECT_EQ(std::make_pair(gtk_widget_get_width(view), gtk_widget_get_height(view)),
            std::make_pair(640, 480));

  engine::focus_window(window);
  ASSERT_TRUE(engine::wait_until([&] { return gtk_window_is_active(window); }));

  env().record.menu_ids.clear();
  engine::press_keys({"Control_L", "l"});  // a disabled item: nothing
  engine::press_keys({"Control_L", "k"});
  engine::press_keys({"Control_L", "Shift_L", "j"});
  EXPECT_TRUE(engine::wait_until([] { return env().record.menu_ids.size() >= 2; }));
  engine::wait_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(env().record.menu_ids, (std::vector<std::string>{"go-test", "go-shift"}));
}

// The handlers on `item` for changes of its `property`: each found is held
// while the next is looked for, then let go.
std::size_t property_handlers(GtkWidget* item, const char* property) {
  const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL |
                                                   G_SIGNAL_MATCH_UNBLOCKED);
  const guint notify = g_signal_lookup("notify", G_TYPE_OBJECT);
  const GQuark detail = g_quark_from_string(property);
  std::vector<gulong> found;
  while (const gulong id =
             g_signal_handler_find(item, match, notify, detail, nullptr, nullptr, nullptr)) {
    g_signal_handler_block(item, id);
    found.push_back(id);
  }
  for (const gulong id : found) g_signal_handler_unblock(item, id);
  return found.size();
}

// A screen reader reads each menu item by the text it shows, also once the
// text changes; the window names its items each time it is realised, and
// an item keeps one pair of handlers for that.
TEST_F(Engine, MenuItemsAreNamedByTheirTextWithOneHandlerEach) {
  ASSERT_TRUE(env().app->set_menu(platform::default_menu("Engine Test")));
  env().product->page("/menu", "<!doctype html><p>menu</p>");
  open("main", product("/menu"));
  GtkWindow* window = engine::gtk_window_of("main");
  GtkWidget* bar = platform::gtk::find_menu_bar(GTK_WIDGET(window));
  ASSERT_NE(bar, nullptr);
  // An item of one of the bar's menus: the bar's own have no text to set.
  GtkWidget* item = platform::gtk::find_widget(bar, [](GtkWidget* widget) {
    return gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)) ==
               GTK_ACCESSIBLE_ROLE_MENU_ITEM &&
           g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "text") != nullptr;
  });
  ASSERT_NE(item, nullptr);
  const std::size_t text = property_handlers(item, "text");
  const std::size_t accel = property_handlers(item, "accel");
  EXPECT_GE(text, 1u);
  platform::gtk::name_menu_bar(window);
  platform::gtk::name_menu_bar(window);
  EXPECT_EQ(property_handlers(item, "text"), text);
  EXPECT_EQ(property_handlers(item, "accel"), accel);

  g_object_set(item, "text", "Renamed _Item", nullptr);
  const platform::gtk::GCharPtr wrong(gtk_test_accessible_check_property(
      GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_PROPERTY_LABEL, "Renamed Item"));
  EXPECT_EQ(wrong.get(), nullptr) << wrong.str();
  engine::close_all_windows();
}

// The product name in the About item is text, not access-key markers: its
// underscores are doubled, so that GTK shows them and underlines none.
TEST_F(Engine, StandardItemsAboutLabelShowsTheNameAsWritten) {
  platform::Manifest manifest;
  manifest.product_name = "Ostrel_Directory __beta_";
  EXPECT_EQ(platform::gtk::standard_entry(platform::StandardItem::About, manifest).label,
            "_About Ostrel__Directory ____beta__");
}

TEST_F(Engine, StandardItemsActOnTheActiveWindow) {
  ASSERT_TRUE(env().app->set_menu(platform::default_menu("Engine Test")));
  env().product->page("/text", "<!doctype html><p>some text to select</p>");
  open("main", product("/text"));
  GtkWindow* window = engine::gtk_window_of("main");
  gtk_window_present(window);
  ASSERT_TRUE(engine::wait_until([&] { return gtk_window_is_active(window); }));
  GActionGroup* actions = G_ACTION_GROUP(g_application_get_default());

  g_action_group_activate_action(actions, "select-all", nullptr);
  const json selected = run_js("main",
                               "for (let i = 0; i < 100 && String(getSelection()) === ''; ++i)"
                               "  await new Promise((resolve) => setTimeout(resolve, 20));"
                               "return String(getSelection()).trim();");
  EXPECT_EQ(selected, "some text to select");

  g_action_group_activate_action(actions, "about", nullptr);
  GtkAboutDialog* about = nullptr;
  EXPECT_TRUE(engine::wait_until([&] {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* item = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
      if (GTK_IS_ABOUT_DIALOG(item)) about = GTK_ABOUT_DIALOG(item);
      g_object_unref(item);
    }
    return about != nullptr;
  }));
  ASSERT_NE(about, nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Engine Test");
  EXPECT_STREQ(gtk_about_dialog_get_version(about), "9.8.7");
  gtk_window_destroy(GTK_WINDOW(about));

  g_action_group_activate_action(actions, "close-window", nullptr);
  EXPECT_TRUE(engine::wait_until([] { return env().app->get_window("main") == nullptr; }));
}

// ---- Tasks and facilities -------------------------------------------------

TEST_F(Engine, SpawnedTasksRunLaterOnTheMainLoop) {
  std::vector<int> order;
  env().app->spawn([&order] { order.push_back(2); });
  order.push_back(1);
  EXPECT_TRUE(engine::wait_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(Engine, UrlOpenerHandsTheUrlToTheDefaultHandlerOfItsScheme) {
  const std::filesystem::path opened = env().root / "opened.txt";
  const std::string link = "https://example.invalid/path?q=a%20b&x=1";
  ASSERT_TRUE(env().app->open_url(link));
  EXPECT_TRUE(engine::wait_until([&] { return std::filesystem::exists(opened); }));
  std::ifstream file(opened);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), link);

  auto refused = env().app->open_url("no-handler-scheme:anything");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

// The arguments of every `method` call the notification daemon received:
// strings as they are, other values as GVariant text.
std::vector<std::vector<std::string>> daemon_calls(std::string_view method) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.DBus.Mock", "GetCalls", nullptr, G_VARIANT_TYPE("(a(tsav))"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  std::vector<std::vector<std::string>> found;
  if (reply == nullptr) return found;
  GVariant* calls = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
    GVariant* call = g_variant_get_child_value(calls, i);
    const char* name = nullptr;
    GVariant* args = nullptr;
    g_variant_get(call, "(t&s@av)", nullptr, &name, &args);
    if (name == method) {
      std::vector<std::string> texts;
      for (gsize j = 0; j < g_variant_n_children(args); ++j) {
        GVariant* boxed = g_variant_get_child_value(args, j);
        GVariant* value = g_variant_get_variant(boxed);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
          texts.emplace_back(g_variant_get_string(value, nullptr));
        } else {
          gchar* printed = g_variant_print(value, FALSE);
          texts.emplace_back(printed);
          g_free(printed);
        }
        g_variant_unref(value);
        g_variant_unref(boxed);
      }
      found.push_back(std::move(texts));
    }
    g_variant_unref(args);
    g_variant_unref(call);
  }
  g_variant_unref(calls);
  g_variant_unref(reply);
  return found;
}

// (summary, body) of every notification the daemon was asked to show.
std::vector<std::pair<std::string, std::string>> daemon_notifications() {
  std::vector<std::pair<std::string, std::string>> shown;
  // Notify(app_name, replaces_id, app_icon, summary, body, ...)
  for (const auto& args : daemon_calls("Notify")) {
    EXPECT_EQ(args.at(0), "Engine Test");
    shown.emplace_back(args.at(3), args.at(4));
  }
  return shown;
}

// Shows one notification and waits for its answer.
platform::Status show_notification(std::string_view title, std::string_view body) {
  std::optional<platform::Status> answer;
  env().app->show_notification(title, body, nullptr,
                               [&answer](platform::Status status) { answer = std::move(status); });
  if (!engine::wait_until([&] { return answer.has_value(); })) return platform::fail("no answer");
  return *answer;
}

TEST_F(Engine, NotificationReachesTheDaemonOnTheSessionBus) {
  env().replace_notification_daemon("{}");
  std::vector<platform::Status> answers;
  auto record = [&answers](platform::Status status) { answers.push_back(std::move(status)); };
  env().app->show_notification("Load booked", "Carrier 80806 accepted", nullptr, record);
  env().app->show_notification("Title only", "", nullptr, record);
  EXPECT_TRUE(answers.empty()) << "the answers come after the calls returned";
  ASSERT_TRUE(engine::wait_until([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<platform::Status>{{}, {}}));
  EXPECT_EQ(daemon_notifications(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Load booked", "Carrier 80806 accepted"}, {"Title only", ""}}));
}

// A service that advertises body-markup reads the body as markup, so the
// body is escaped for it alone; the summary is plain text for every service.
// Each new owner of the service's name is asked again.
TEST_F(Engine, NotificationBodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  const std::string text = R"(J & R <Midwest> "Hauling" 'LLC' <a href="https://x.example">x</a>)";
  const std::string escaped =
      "J &amp; R &lt;Midwest&gt; &quot;Hauling&quot; &apos;LLC&apos; &lt;a "
      "href=&quot;https://x.example&quot;&gt;x&lt;/a&gt;";
  using Shown = std::vector<std::pair<std::string, std::string>>;
  struct Step {
    const char* parameters;
    const std::string& body;
  };
  for (const Step& step : {Step{"{}", escaped}, Step{R"({"capabilities": "body actions"})", text},
                           Step{"{}", escaped}}) {
    env().replace_notification_daemon(step.parameters);
    ASSERT_EQ(show_notification(text, text), platform::Status()) << step.parameters;
    EXPECT_EQ(daemon_notifications(), (Shown{{text, step.body}})) << step.parameters;
  }
}

// The page hears "not shown" when the service has not answered within two
// seconds; when the service answers later, the notification it has shown by
// then is closed again.
TEST_F(Engine, NotificationShownAfterTheWaitEndedIsClosed) {
  env().replace_notification_daemon("{}");
  ASSERT_TRUE(engine::replace_notify_method("import time\ntime.sleep(3)\nret = 41"));

  const platform::Status answer = show_notification("Late", "answered after three seconds");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the notification service did not answer within 2 seconds");
  EXPECT_TRUE(engine::wait_until([] { return !daemon_calls("CloseNotification").empty(); }));
  EXPECT_EQ(daemon_calls("CloseNotification"), (std::vector<std::vector<std::string>>{{"41"}}));
  EXPECT_EQ(daemon_notifications().size(), 1u);
  env().replace_notification_daemon("{}");
}

// A service that refuses a notification is reported with its own error,
// also when the main loop comes to the answer only after the wait's end.
TEST_F(Engine, NotificationRefusedByTheServiceReportsTheServiceError) {
  env().replace_notification_daemon("{}");
  ASSERT_TRUE(
      engine::replace_notify_method("raise dbus.exceptions.DBusException('too many notifications', "
                                    "name='org.freedesktop.Notifications.Error.Quota')"));
  for (const auto busy : {std::chrono::milliseconds(0), std::chrono::milliseconds(3000)}) {
    std::optional<platform::Status> answer;
    env().app->show_notification(
        "Refused", "", nullptr, [&answer](platform::Status status) { answer = std::move(status); });
    // The main loop is held past the two seconds' wait; the service has
    // answered by then.
    std::this_thread::sleep_for(busy);
    ASSERT_TRUE(engine::wait_until([&] { return answer.has_value(); }));
    ASSERT_FALSE(*answer) << busy.count();
    EXPECT_NE(answer->error().find("too many notifications"), std::string::npos)
        << busy.count() << " ms: " << answer->error();
  }
  env().replace_notification_daemon("{}");
}

struct Child {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs this program again with `args`, keeping the main loop running so that
// this copy can answer it over the bus.
Child run_self(std::vector<std::string> args, const char* cwd = nullptr,
               std::map<std::string, std::string> environment = {}) {
  args.insert(args.begin(), env().self_path);
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (cwd != nullptr) g_subprocess_launcher_set_cwd(launcher, cwd);
  for (const auto& [name, value] : environment) {
    g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  }
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
  g_object_unref(launcher);
  struct State {
    Child child;
    bool done = false;
  } state;
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<State*>(data);
        char* stdout_text = nullptr;
        char* stderr_text = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &stdout_text,
                                             &stderr_text, nullptr);
        out->child.out = stdout_text != nullptr ? stdout_text : "";
        out->child.err = stderr_text != nullptr ? stderr_text : "";
        g_free(stdout_text);
        g_free(stderr_text);
        out->done = true;
      },
      &state);
  // A copy that hangs is ended, and fails its test, rather than holding the
  // whole group until its time-out.
  if (!engine::wait_until([&] { return state.done; }, std::chrono::seconds(30))) {
    ADD_FAILURE() << "still running after 30 s, ended: " << args[1];
    g_subprocess_force_exit(process);
    engine::wait_until([&] { return state.done; });
  }
  g_subprocess_wait(process, nullptr, nullptr);
  state.child.status = g_subprocess_get_exit_status(process);
  g_object_unref(process);
  return state.child;
}

TEST_F(Engine, ASecondLaunchHandsItsArgumentsToThisCopyAndExitsZero) {
  const std::filesystem::path log_file = env().root / "state/com.ostrel.EngineTest/Engine Test.log";
  ASSERT_TRUE(std::filesystem::exists(log_file));
  auto read_log = [&] {
    std::ifstream file(log_file);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  // This copy's own start-up is over once it has heard that the private bus
  // has no settings portal; only then does a line more come from elsewhere.
  EXPECT_TRUE(engine::wait_until(
      [&] { return read_log().find("[platform::appearance]") != std::string::npos; }));
  const std::string log_before = read_log();
  const auto windows_before =
      g_list_length(gtk_application_get_windows(GTK_APPLICATION(g_application_get_default())));
  env().record.second_launches.clear();
  env().record.deep_link_batches.clear();

  const auto start = std::chrono::steady_clock::now();
  const Child child = run_self(
      {"--second-launch", "ostrel://fleet-compass/carriers/80806", "--flag", "ostrel:open?x=1"},
      "/tmp");
  std::printf("a second launch took %lld ms from start to exit\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  EXPECT_EQ(child.status, 0) << child.err;
  ASSERT_EQ(env().record.second_launches.size(), 1u);
  const engine::SecondLaunch& launch = env().record.second_launches[0];
  EXPECT_EQ(launch.cwd, "/tmp");
  EXPECT_EQ(std::vector<std::string>(launch.argv.begin() + 1, launch.argv.end()),
            (std::vector<std::string>{"--second-launch", "ostrel://fleet-compass/carriers/80806",
                                      "--flag", "ostrel:open?x=1"}));
  EXPECT_EQ(env().record.deep_link_batches,
            (std::vector<std::vector<std::string>>{
                {"ostrel://fleet-compass/carriers/80806", "ostrel:open?x=1"}}));
  EXPECT_EQ(read_log(), log_before);
  EXPECT_EQ(
      g_list_length(gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()))),
      windows_before);
}

// A primary copy that is registered on the bus but cannot take a launch (it
// is going away, or answers nothing but its actions): the second copy's links
// are lost, so it says so and ends with a failure status.
TEST_F(Engine, ASecondLaunchWhoseHandOverFailsEndsWithAFailure) {
  const char* argv[] = {"/usr/bin/python3",
                        "-m",
                        "dbusmock",
                        "com.ostrel.EngineTestHandOver",
                        "/com/ostrel/EngineTestHandOver",
                        "org.gtk.Actions",
                        nullptr};
  GSubprocess* primary = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, nullptr);
  ASSERT_NE(primary, nullptr);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // It lists its actions, which is all GLib asks of a primary at
  // registration, and has no CommandLine method.
  auto add_actions = [bus] {
    GVariant* added = g_dbus_connection_call_sync(
        bus, "com.ostrel.EngineTestHandOver", "/com/ostrel/EngineTestHandOver",
        "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", "org.gtk.Actions", "DescribeAll", "", "a{s(bgav)}", "ret = {}"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (added != nullptr) g_variant_unref(added);
    return added != nullptr;
  };
  EXPECT_TRUE(engine::wait_until(add_actions));
  g_object_unref(bus);

  const Child child =
      run_self({"--second-launch-to", "com.ostrel.EngineTestHandOver", "ostrel://fleet-compass/x"});
  EXPECT_NE(child.status, 0);
  EXPECT_NE(child.err.find("build failed: the running copy did not take this launch's arguments"),
            std::string::npos)
      << child.err;
  g_subprocess_force_exit(primary);
  g_subprocess_wait(primary, nullptr, nullptr);
  g_object_unref(primary);
}

TEST_F(Engine, ASecondLaunchGivesUpOnACopyWhoseMainLoopIsStuck) {
  // This copy's main loop stops turning while a second copy starts: GLib's
  // bus thread still answers the bus by itself, but nothing that the loop
  // answers. The second copy has no display, so it says so only on
  // standard error.
  std::vector<std::string> args = {env().self_path, "--second-launch", "ostrel://fleet-compass/x"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar** environment = g_get_environ();
  environment = g_environ_unsetenv(environment, "DISPLAY");
  environment = g_environ_unsetenv(environment, "WAYLAND_DISPLAY");
  GPid pid = 0;
  int err_fd = -1;
  GError* error = nullptr;
  const bool spawned =
      g_spawn_async_with_pipes(nullptr, argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD,
                               nullptr, nullptr, &pid, nullptr, nullptr, &err_fd, &error);
  g_strfreev(environment);
  ASSERT_TRUE(spawned) << error->message;
  // GLib gives up on a primary after 25 s; the launch must not wait that long.
  int status = 0;
  pid_t ended = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = read(err_fd, buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  close(err_fd);
  ASSERT_NE(ended, 0) << "the second launch still waited after 20 s: " << err;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(err.find("Engine Test is already running but not responding."), std::string::npos)
      << err;
}

// Calls the desktop's interface of the running program,
// org.freedesktop.Application, as a desktop does when it hands over links or
// shows the program without starting a second copy; returns the call's error.
std::string call_desktop_interface(const char* method, GVariant* parameters) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  struct Answer {
    bool done = false;
    std::string error;
  } answer;
  g_dbus_connection_call(
      bus, "com.ostrel.EngineTest", "/com/ostrel/EngineTest", "org.freedesktop.Application", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Answer*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        if (error != nullptr) out->error = error->message;
        g_clear_error(&error);
        out->done = true;
      },
      &answer);
  EXPECT_TRUE(engine::wait_until([&] { return answer.done; }));
  g_object_unref(bus);
  return answer.error;
}

TEST_F(Engine, DesktopOpenDeliversOneBatchAndActivateShowsTheProgram) {
  env().record.second_launches.clear();
  env().record.deep_link_batches.clear();
  env().record.activations = 0;
  const char* uris[] = {"ostrel://fleet-compass/carriers/1", "https://ostrel.example/",
                        "ostrel:open?x=2", nullptr};
  EXPECT_EQ(call_desktop_interface(
                "Open", g_variant_new("(^as@a{sv})", uris,
                                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0))),
            "");
  EXPECT_EQ(env().record.deep_link_batches,
            (std::vector<std::vector<std::string>>{
                {"ostrel://fleet-compass/carriers/1", "ostrel:open?x=2"}}));
  // No second copy started: the links are all there is to it.
  EXPECT_TRUE(env().record.second_launches.empty());
  EXPECT_EQ(env().record.activations, 0);

  EXPECT_EQ(call_desktop_interface(
                "Activate",
                g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0))),
            "");
  EXPECT_EQ(env().record.activations, 1);
  EXPECT_EQ(env().record.deep_link_batches.size(), 1u);
  EXPECT_TRUE(env().record.second_launches.empty());
}

TEST_F(Engine, LaunchLinksAreTheSchemeArgumentsOfThisLaunch) {
  // The test command passes ostrel: arguments to this program.
  std::vector<std::string> expected;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(cmdline, arg, '\0');) {
    if (arg.starts_with("ostrel:")) expected.push_back(arg);
  }
  auto links = env().app->deep_link_launch_urls();
  ASSERT_TRUE(links);
  std::vector<std::string> hrefs;
  for (const url::Url& link : *links) hrefs.emplace_back(link.href());
  EXPECT_EQ(hrefs, expected);
}

// A Unix socket whose listener never takes anyone in: its backlog is full,
// so one more connection waits for room without end.
class StuckListener {
 public:
  explicit StuckListener(const std::filesystem::path& file) : path_(file) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
    const auto* named = reinterpret_cast<const sockaddr*>(&address);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A backlog of none holds one connection that waits to be accepted.
    EXPECT_EQ(bind(listener_, named, sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(listen(listener_, 0), 0) << std::strerror(errno);
    waiting_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    EXPECT_EQ(connect(waiting_, named, sizeof address), 0) << std::strerror(errno);
  }
  StuckListener(const StuckListener&) = delete;
  StuckListener& operator=(const StuckListener&) = delete;
  ~StuckListener() {
    close(waiting_);
    close(listener_);
    std::filesystem::remove(path_);
  }

 private:
  std::filesystem::path path_;
  int listener_ = -1;
  int waiting_ = -1;
};

// No bus at the address, or one that takes no one in: the program runs on
// its own.
TEST_F(Engine, WithoutASessionBusTheApplicationRunsOnItsOwn) {
  const std::filesystem::path stuck_file = env().root / "stuck-bus";
  const StuckListener stuck(stuck_file);
  const std::filesystem::path log_file =
      env().root / "state/com.ostrel.EngineTestWithoutBus/Engine Test.log";
  for (const std::string& address :
       {std::string("unix:path=/nonexistent"), "unix:path=" + stuck_file.string()}) {
    std::filesystem::remove(log_file);
    const Child child =
        run_self({"--without-bus"}, nullptr, {{"DBUS_SESSION_BUS_ADDRESS", address}});
    EXPECT_EQ(child.status, 0) << address << "\n" << child.err;
    EXPECT_NE(child.out.find("setup ran"), std::string::npos) << address << "\n" << child.out;
    // The warning comes before the log file opens, and still reaches it.
    std::ifstream file(log_file);
    const std::string log((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(log.find("][platform::app][WARN] running without single-instance support: "),
              std::string::npos)
        << address << "\n"
        << log << child.out;
  }
}

// The launch's activation token is a Wayland compositor's: GTK is given it
// only on a Wayland display, and programs started from here never find it
// as their startup id. On X11 the startup id is X's own, whatever
// WAYLAND_DISPLAY names: GDK_BACKEND chose X11, or the compositor named is
// not there and GTK fell back to X11. GTK 4.10 and later take the token
// themselves, as the library loads, and keep it as the startup id on any
// display; there only what programs started from here inherit is ours.
TEST_F(Engine, LaunchTokensReachGtkOnlyOnTheirOwnDisplay) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string shown;
  };
  const std::map<std::string, std::string> wayland = {{"WAYLAND_DISPLAY", "wayland-engine-test"},
                                                      {"XDG_ACTIVATION_TOKEN", "wayland-token"}};
  auto with = [&wayland](std::map<std::string, std::string> more) {
    more.insert(wayland.begin(), wayland.end());
    return more;
  };
  for (const Case& row :
       {Case{with({{"GDK_BACKEND", "x11"}}), "startup id: (none); inherited: (none)"},
        Case{with({}), "startup id: (none); inherited: (none)"},
        Case{with({{"DESKTOP_STARTUP_ID", "x11-launch_TIME42"}}),
             "startup id: x11-launch_TIME42; inherited: (none)"}}) {
    const Child child = run_self({"--startup-id"}, nullptr, row.environment);
    EXPECT_EQ(child.status, 0) << child.err;
#if GTK_CHECK_VERSION(4, 10, 0)
    const std::string shown = row.shown.substr(row.shown.find("inherited: "));
#else
    const std::string& shown = row.shown;
#endif
    EXPECT_NE(child.out.find(shown), std::string::npos) << shown << "\n" << child.out;
  }
}

TEST_F(Engine, GlibRecordsShareTheLogFacilityAndItsThreshold) {
  g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "engine test warning");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "%s", "engine test debug");
  std::ifstream file(env().root / "state/com.ostrel.EngineTest/Engine Test.log");
  const std::string log((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(log.find("][Gtk][WARN] engine test warning\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("engine test debug"), std::string::npos);
}

TEST_F(Engine, StartFailuresEndTheProcess) {
  const Child setup = run_self({"--failing-setup"});
  EXPECT_NE(setup.status, 0);
  EXPECT_NE(setup.err.find("Failed to setup app: boom"), std::string::npos) << setup.err;

  // The log folder's parent is a plain file.
  const std::string blocker = (env().root / "not-a-folder").string();
  std::ofstream(blocker) << "x";
  const char* saved = g_getenv("XDG_STATE_HOME");
  const std::string saved_value = saved != nullptr ? saved : "";
  g_setenv("XDG_STATE_HOME", blocker.c_str(), TRUE);
  const Child build = run_self({"--failing-build"});
  g_setenv("XDG_STATE_HOME", saved_value.c_str(), TRUE);
  EXPECT_EQ(build.status, 3) << build.out << build.err;
  EXPECT_NE(build.err.find("build failed: "), std::string::npos) << build.err;
  EXPECT_EQ(build.out.find("setup ran"), std::string::npos);
}

}  // namespace

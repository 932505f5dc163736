// The engine test program: it runs the real GTK/WebKitGTK application with a
// hand-made manifest, and runs the tests inside its setup hook, on the main
// loop, with loopback servers for the product origin and a foreign site.
// The same program plays a second copy of the application (--second-launch),
// an application whose setup hook fails (--failing-setup), one whose log
// folder cannot be created (--failing-build) and one without a session bus
// (--without-bus).

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine_harness.hpp"
#include "x11_tools.hpp"

namespace {

constexpr std::string_view kIndex =
    "<!doctype html><html><head><link rel=\"stylesheet\" href=\"boot.css\">"
    "<script src=\"boot.js\"></script><script>window.hashedRan = true;</script>"
    "<script>window.inlineRan = true;</script></head>"
    "<body><p id=\"marker\">index page</p></body></html>";
constexpr std::string_view kBootCss = "/* marker-css */ body { color: rgb(1, 2, 3); }";
constexpr std::string_view kBootJs = "window.bootRan = true;";
// An inline script of the index page whose hash the manifest lists.
constexpr std::string_view kHashedInline = "window.hashedRan = true;";
constexpr std::string_view kAbout = "<!doctype html><p>about page</p>";
constexpr std::string_view kDocs = "<!doctype html><p>docs page</p>";
// A packaged page whose frame loads what its query's "frame" names, and a
// packaged frame that sends itself where its query's "to" names.
constexpr std::string_view kFramed =
    "<!doctype html><iframe id=\"frame\"></iframe><script src=\"framed.js\"></script>";
constexpr std::string_view kFramedJs =
    "const source = new URLSearchParams(location.search).get('frame');"
    "if (source) document.getElementById('frame').src = source;";
constexpr std::string_view kLeaving = "<!doctype html><script src=\"leaving.js\"></script>";
constexpr std::string_view kLeavingJs =
    "window.top.leavingRan = true;"
    "location.href = new URLSearchParams(location.search).get('to');";

// A navy 32x32 RGBA window icon.
const std::vector<unsigned char> kIcon = [] {
  // Four bytes for each pixel, so 32 * 32 pixels make 4096 bytes.
  std::vector<unsigned char> pixels;
  for (int i = 0; i < 32 * 32; ++i) pixels.insert(pixels.end(), {10, 31, 61, 255});
  return pixels;
}();

// The result is only a view of the text. The callers here pass constants with static storage, so
// the manifest's assets never outlive their bytes.
std::span<const unsigned char> bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The manifest's form of a script hash: 'sha256-<base64 of the digest>'.
std::string script_hash(std::string_view script) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, bytes(script).data(), static_cast<gssize>(script.size()));
  // A SHA-256 digest has 32 bytes. `length` goes in as the size of the buffer and comes back as
  // the number of bytes written.
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  char* base64 = g_base64_encode(digest, length);
  // The single quotes are part of the form used in a content security policy. 32 bytes encode to
  // 44 base64 characters, so the whole string is 53 characters long.
  std::string hash = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return hash;
}

platform::Manifest test_manifest(const std::string& product_origin) {
  platform::Manifest manifest;
  manifest.product_name = "Engine Test";
  manifest.version = "9.8.7";
  manifest.bundle_id = "com.ostrel.EngineTest";
  manifest.description = "Engine tests of the shell platform";
  manifest.csp = {{"default-src", "'self'"},
                  {"connect-src", "'self' " + product_origin},
                  {"script-src", "'self'"},
                  {"style-src", "'self'"}};
  manifest.script_hashes = {script_hash(kBootJs), script_hash(kHashedInline)};
  manifest.capabilities = {{
      .identifier = "test-commands",
      .windows = {"main"},
      .packaged_pages = true,
      .url_patterns = {product_origin + "/*"},
      .permissions = {"allow-native-info", "allow-native-fail", "allow-native-unknown",
                      "allow-native-notify"},
  }};
  manifest.deep_link_schemes = {"ostrel"};
  manifest.default_window_icon_rgba = kIcon;
  manifest.asset_scheme = "ostrelshell";
  manifest.assets = {
      {"/index.html", "text/html; charset=utf-8", bytes(kIndex)},
      {"/boot.css", "text/css", bytes(kBootCss)},
      {"/boot.js", "text/javascript", bytes(kBootJs)},
      {"/about.html", "text/html; charset=utf-8", bytes(kAbout)},
      {"/docs/index.html", "text/html; charset=utf-8", bytes(kDocs)},
      {"/framed.html", "text/html; charset=utf-8", bytes(kFramed)},
      {"/framed.js", "text/javascript", bytes(kFramedJs)},
      {"/leaving.html", "text/html; charset=utf-8", bytes(kLeaving)},
      {"/leaving.js", "text/javascript", bytes(kLeavingJs)},
  };
  return manifest;
}

platform::log::Settings log_settings() {
  return {.threshold = platform::log::Level::Info, .file_name = "Engine Test.log"};
}

// Private HOME and XDG folders, set before GLib reads them: the log folder,
// and a default handler for https links that records what it was given.
void prepare_private_folders() {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
  // string literal.
  char templ[] = "/tmp/ostrel-engine-XXXXXX";
  const std::filesystem::path root = mkdtemp(templ);
  engine::env().root = root;
  for (const char* sub : {"home", "state", "data/applications", "config", "cache"}) {
    std::filesystem::create_directories(root / sub);
  }
  // Existing values are overwritten, so the user's real folders stay out of the run. Processes
  // started later inherit these settings.
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

  const std::filesystem::path recorder = root / "recorder.sh";
  // The script writes to a ".part" file and then renames it. A test that polls for opened.txt
  // therefore finds either no file or the complete address, never half of it.
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (root / "opened.txt").string()
                          << ".part' && mv '" << (root / "opened.txt").string() << ".part' '"
                          << (root / "opened.txt").string() << "'\n";
  // The temporary stream above has closed the script by now. The desktop entry runs it directly,
  // so it needs the execute permission.
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  std::ofstream(root / "data/applications/engine-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
      << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  // Makes the recorder the default for https links; the desktop entry alone would only offer it as
  // one candidate.
  std::ofstream(root / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=engine-recorder.desktop\n";
}

// A second copy: the same application (or the one named `bundle_id`),
// facilities in the program's order.
int run_second_copy(const char* bundle_id = nullptr) {
  platform::Manifest manifest = test_manifest("http://127.0.0.1:1");
  if (bundle_id != nullptr) manifest.bundle_id = bundle_id;
  platform::Builder builder;
  builder.facility(platform::SingleInstance{})
      .facility(platform::DeepLink{})
      .facility(platform::Notification{})
      .facility(platform::UrlOpener{})
      .facility(platform::Log{log_settings()})
      .setup([](platform::App&) -> platform::Status {
        return platform::fail("the second copy became the primary");
      });
  auto status = builder.run(manifest);
  if (status) return *status;
  std::fprintf(stderr, "build failed: %s\n", status.error().c_str());
  return 2;
}

// A single-instance application that finds no session bus runs on its own.
int run_without_bus() {
  platform::Manifest manifest = test_manifest("http://127.0.0.1:1");
  // An id of its own keeps this run apart from the main test application.
  manifest.bundle_id = "com.ostrel.EngineTestWithoutBus";
  platform::Builder builder;
  builder.facility(platform::SingleInstance{})
      .facility(platform::Log{log_settings()})
      .setup([](platform::App&) -> platform::Status {
        // The line on standard output tells the process that started this copy that setup was
        // reached.
        std::puts("setup ran");
        return {};
      });
  auto status = builder.run(manifest);
  return status ? *status : 2;
}

// The failure comes from the setup hook and not from the build, so the result is expected in the
// status that run() returns; 2 would mean that the build itself failed.
int run_failing_setup() {
  platform::Manifest manifest = test_manifest("http://127.0.0.1:1");
  manifest.bundle_id = "com.ostrel.EngineTestFailingSetup";
  platform::Builder builder;
  builder.setup([](platform::App&) -> platform::Status { return platform::fail("boom"); });
  auto status = builder.run(manifest);
  return status ? *status : 2;
}

// Nothing here spoils the log folder: whoever starts this mode has to provide an environment where
// it cannot be created. The exit status 3 marks a failed build, and "setup ran" must then be
// missing from the output.
int run_failing_build() {
  platform::Manifest manifest = test_manifest("http://127.0.0.1:1");
  manifest.bundle_id = "com.ostrel.EngineTestFailingBuild";
  platform::Builder builder;
  builder.facility(platform::Log{log_settings()}).setup([](platform::App&) -> platform::Status {
    std::puts("setup ran");
    return {};
  });
  auto status = builder.run(manifest);
  if (status) return *status;
  std::fprintf(stderr, "build failed: %s\n", status.error().c_str());
  return 3;
}

// Prints the startup id that GTK's X11 display took from the launch, and
// the one that programs started from here would find in their environment.
int run_showing_startup_id() {
  platform::Manifest manifest = test_manifest("http://127.0.0.1:1");
  manifest.bundle_id = "com.ostrel.EngineTestStartupId";
  platform::Builder builder;
  builder.setup([](platform::App&) -> platform::Status {
    const std::optional<std::string> id = engine::x11_startup_id();
    if (!id) return platform::fail("not an X11 display");
    const char* inherited = std::getenv("DESKTOP_STARTUP_ID");
    std::printf("startup id: %s; inherited: %s\n", id->empty() ? "(none)" : id->c_str(),
                inherited != nullptr ? inherited : "(none)");
    return {};
  });
  auto status = builder.run(manifest);
  return status ? *status : 2;
}

// Asks the bus itself who owns the name, without calling the service, so the question cannot start
// a daemon. A failed call counts as not owned.
bool notification_service_owned() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned == TRUE;
}

// The notification daemon of the private session bus, python3-dbusmock's
// template with `parameters` (JSON, "{}" for its defaults).
GSubprocess* start_notification_daemon(const std::string& parameters) {
  const char* argv[] = {"/usr/bin/python3",    "-m",           "dbusmock",         "--template",
                        "notification_daemon", "--parameters", parameters.c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* daemon = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
  if (daemon == nullptr) g_error("cannot start the notification daemon: %s", error->message);
  // The process exists before it has claimed its bus name, and notifications sent in between would
  // find no service. The wait is bounded by the default deadline of wait_until.
  engine::wait_until(notification_service_owned);
  return daemon;
}

// Each call is recorded before it is looked at, so commands without an answer can be checked too.
// An empty optional means that this handler does not know the command, which differs from a known
// command that fails.
std::optional<platform::CommandAnswer> handle(platform::App&, const platform::CommandCall& call) {
  engine::env().record.calls.push_back(call);
  if (call.name == "native_info") {
    // Echoes what the platform passed along, so a page can compare the window, its address and the
    // arguments with what it sent.
    return platform::CommandResult(nlohmann::json{
        {"window", call.window_label}, {"page", call.page_url.href()}, {"args", call.args}});
  }
  if (call.name == "native_fail") {
    // The error is a JSON value of its own, here a plain string, and not an exception.
    return platform::CommandResult(std::unexpected(nlohmann::json("title is required")));
  }
  return std::nullopt;
}

}  // namespace

// With --start-on-one-processor the application starts as on a machine of
// one processor, so its windows start their second web process after their
// first frame, as they do there; then every thread gets its processors
// back, so the cases do not take turns on one processor with whatever else
// the machine runs meanwhile.
class OneProcessorStart {
 public:
  OneProcessorStart() {
    CPU_ZERO(&all_);
    sched_getaffinity(0, sizeof all_, &all_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  // Every thread of the process, those started since included.
  void give_back() const {
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
      sched_setaffinity(std::stoi(task.path().filename().string()), sizeof all_, &all_);
    }
  }

 private:
  cpu_set_t all_;
};

int main(int argc, char** argv) {
  std::optional<OneProcessorStart> one_processor;
  if (argc > 1 && std::string_view(argv[1]) == "--start-on-one-processor") {
    one_processor.emplace();
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--second-launch") return run_second_copy();
  if (mode == "--second-launch-to" && argc > 2) return run_second_copy(argv[2]);
  if (mode == "--failing-setup") return run_failing_setup();
  if (mode == "--failing-build") return run_failing_build();
  if (mode == "--without-bus") return run_without_bus();
  if (mode == "--startup-id") return run_showing_startup_id();

  prepare_private_folders();
  engine::env().self_path = std::filesystem::read_symlink("/proc/self/exe");
  testing::InitGoogleTest(&argc, argv);

  GSubprocess* daemon = start_notification_daemon("{}");
  engine::env().replace_notification_daemon = [&daemon](const std::string& parameters) {
    g_subprocess_force_exit(daemon);
    g_subprocess_wait(daemon, nullptr, nullptr);
    g_object_unref(daemon);
    engine::wait_until([] { return !notification_service_owned(); });
    daemon = start_notification_daemon(parameters);
  };
  engine::LoopbackServer product;
  engine::LoopbackServer foreign;
  engine::env().product = &product;
  engine::env().foreign = &foreign;
  const platform::Manifest manifest = test_manifest(product.origin());

  int tests_status = 1;
  engine::Record& record = engine::env().record;
  platform::Builder builder;
  builder.command_handler(handle)
      .facility(platform::SingleInstance{
          .on_second_launch =
              [&record](platform::App&, const std::vector<std::string>& args,
                        const std::string& cwd) {
                record.second_launches.push_back({args, cwd});
              },
          .on_activate = [&record](platform::App&) { ++record.activations; }})
      .facility(platform::DeepLink{})
      .facility(platform::Notification{})
      .facility(platform::UrlOpener{})
      .facility(platform::Log{log_settings()})
      .setup([&](platform::App& app) -> platform::Status {
        engine::env().app = &app;
        app.on_menu_event(
            [&record](platform::App&, std::string_view id) { record.menu_ids.emplace_back(id); });
        app.on_deep_link_urls([&record](platform::App&, const std::vector<url::Url>& urls) {
          std::vector<std::string> batch;
          for (const url::Url& link : urls) batch.emplace_back(link.href());
          record.deep_link_batches.push_back(std::move(batch));
        });
        if (one_processor) one_processor->give_back();
        tests_status = RUN_ALL_TESTS();
        engine::close_all_windows();
        return {};
      });
  auto status = builder.run(manifest);

  g_subprocess_force_exit(daemon);
  g_object_unref(daemon);
  std::error_code ignored;
  std::filesystem::remove_all(engine::env().root, ignored);
  if (!status) {
    std::fprintf(stderr, "the application did not build: %s\n", status.error().c_str());
    return 1;
  }
  return tests_status;
}

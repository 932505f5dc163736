// The backend-neutral pieces of the platform: menu items, the addresses of
// packaged files, the command permission check, how log lines quote outside
// values and how script templates are filled.

#include <gtest/gtest.h>

#include "asset_scheme.hpp"
#include "launch.hpp"
#include "permissions.hpp"
#include "platform/assets.hpp"
#include "platform/log.hpp"
#include "platform/menu.hpp"
#include "platform/script.hpp"
#include "socket_folder.hpp"

namespace {

TEST(MenuItem, KeepsAnAcceleratorOnlyWhenItParses) {
  EXPECT_EQ(platform::make_menu_item("go", "Go", true, "CmdOrCtrl+3").accelerator, "CmdOrCtrl+3");
  // A trailing plus names no key, so the accelerator is dropped. The item is still made, with its
  // id and its disabled state intact.
  const platform::MenuItem item = platform::make_menu_item("go", "Go", false, "CmdOrCtrl+");
  EXPECT_EQ(item.accelerator, "");
  EXPECT_EQ(item.id, "go");
  EXPECT_FALSE(item.enabled);
}

// The single capability that the permission rows are measured against. A change to its windows,
// patterns or permissions changes what those rows must expect.
platform::Manifest manifest() {
  platform::Manifest manifest;
  manifest.asset_scheme = "ostrelshell";
  manifest.capabilities = {{
      .identifier = "native",
      .windows = {"dashboard", "main"},
      .packaged_pages = true,
      .url_patterns = {"https://ostrel.com/*", "http://127.0.0.1:47801/*"},
      .permissions = {"allow-native-notify", "allow-native-info"},
  }};
  return manifest;
}

// One call to check: which command, from which window, showing which page.
struct PermissionCase {
  const char* name;
  const char* command;
  const char* window;
  const char* page;
  const char* error;  // nullptr: admitted
};

class Permission : public ::testing::TestWithParam<PermissionCase> {};

// Each refused row breaks just one of the three conditions, so the expected message also shows
// which check turned the call down.
TEST_P(Permission, IsCheckedByCommandWindowAndPage) {
  const PermissionCase& row = GetParam();
  auto page = url::Url::parse(row.page);
  // A row with a bad URL has to stop here, because the page is dereferenced below.
  ASSERT_TRUE(page) << row.page;
  const auto result = platform::detail::check_command(manifest(), row.command, row.window, *page);
  // The null case is split off first, since comparing a string with a null `const char*` is
  // undefined. The streamed `error()` is evaluated only if the expectation fails, so it is not
  // read from a success.
  if (row.error == nullptr) {
    EXPECT_TRUE(result) << result.error();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.error);
  }
}

// `allow-native-info` grants the command `native_info`; nothing grants `set_title`. Hosts match
// whole, so neither a subdomain nor a longer lookalike passes. A pattern without a port covers
// only the scheme's default one: 8443 is refused, while 47801 passes because its pattern names it.
// Window labels are case-sensitive, so `Main` is not `main`.
INSTANTIATE_TEST_SUITE_P(
    Calls, Permission,
    ::testing::Values(
        PermissionCase{"ProductPage", "native_notify", "main", "https://ostrel.com/dashboard?x=1",
                       nullptr},
        PermissionCase{"OtherWindow", "native_info", "dashboard", "https://ostrel.com/", nullptr},
        PermissionCase{"PackagedPage", "native_info", "main",
                       "ostrelshell://localhost/index.html?path=%2F", nullptr},
        PermissionCase{"LoopbackPatternWithPort", "native_info", "main",
                       "http://127.0.0.1:47801/directory", nullptr},
        PermissionCase{"LoopbackOtherPort", "native_info", "main", "http://127.0.0.1:47802/",
                       "command native_info is not allowed for this page"},
        PermissionCase{"NonDefaultPort", "native_info", "main", "https://ostrel.com:8443/",
                       "command native_info is not allowed for this page"},
        PermissionCase{"PlainHttp", "native_info", "main", "http://ostrel.com/",
                       "command native_info is not allowed for this page"},
        PermissionCase{"Subdomain", "native_info", "main", "https://evil.ostrel.com/",
                       "command native_info is not allowed for this page"},
        PermissionCase{"LookalikeHost", "native_info", "main", "https://ostrel.com.evil.net/",
                       "command native_info is not allowed for this page"},
        PermissionCase{"AssetSchemeOtherHost", "native_info", "main", "ostrelshell://evil/x",
                       "command native_info is not allowed for this page"},
        PermissionCase{"LabelCase", "native_info", "Main", "https://ostrel.com/",
                       "command native_info is not allowed in this window"},
        PermissionCase{"UnknownWindow", "native_info", "settings", "https://ostrel.com/",
                       "command native_info is not allowed in this window"},
        PermissionCase{"NotGranted", "set_title", "main", "https://ostrel.com/",
                       "command set_title is not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetAddress, IsBuiltFromTheWordAndAnAbsolutePath) {
  EXPECT_EQ(platform::asset_url("ostrelshell", "/index.html?path=%2F")->href(),
            "ostrelshell://localhost/index.html?path=%2F");
  // The path has to begin with a slash. The message repeats the rejected text, so a caller can see
  // what was passed.
  EXPECT_EQ(platform::asset_url("ostrelshell", "index.html").error(),
            "invalid asset path: index.html");
  // The path `/` is valid in both calls, which leaves the word as the only cause: one is empty,
  // the other holds a space. For the empty word the message simply ends after the colon and space.
  EXPECT_EQ(platform::asset_url("", "/").error(), "invalid asset scheme: ");
  EXPECT_EQ(platform::asset_url("no word", "/").error(), "invalid asset scheme: no word");
}

// The two flags differ on purpose: an address can belong to the packaged files' origin without
// being one that `asset_url` would build. No row has `served` set without `same_origin`.
struct AssetFormCase {
  const char* name;
  const char* url;
  bool served;       // an address asset_url gives
  bool same_origin;  // the packaged files' origin in some engine's form
};

class AssetForm : public ::testing::TestWithParam<AssetFormCase> {};

TEST_P(AssetForm, IsRecognisedOnlyInThePlatformsForms) {
  const AssetFormCase& row = GetParam();
  auto url = url::Url::parse(row.url);
  ASSERT_TRUE(url) << row.url;
  // The narrow question, for the custom scheme on `localhost` only. The next call also accepts the
  // http and https forms.
  EXPECT_EQ(platform::is_asset_url("ostrelshell", *url), row.served);
  EXPECT_EQ(platform::is_asset_origin("ostrelshell", *url), row.same_origin);
  // Without a word nothing is a packaged file.
  EXPECT_FALSE(platform::is_asset_url("", *url));
  EXPECT_FALSE(platform::is_asset_origin("", *url));
}

// In the web forms the host must be exactly the word followed by `.localhost`. A port does not
// matter, as 8443 shows, but an extra label in front or behind does, and so does a scheme such as
// ftp.
INSTANTIATE_TEST_SUITE_P(
    Urls, AssetForm,
    ::testing::Values(
        AssetFormCase{"SchemeForm", "ostrelshell://localhost/index.html?path=%2F", true, true},
        AssetFormCase{"HttpForm", "http://ostrelshell.localhost/index.html", false, true},
        AssetFormCase{"HttpsFormWithPort", "https://ostrelshell.localhost:8443/boot.js", false,
                      true},
        AssetFormCase{"SchemeOtherHost", "ostrelshell://evil/index.html", false, false},
        AssetFormCase{"SchemeSubdomainHost", "ostrelshell://a.localhost/", false, false},
        AssetFormCase{"OtherWordOnLocalhost", "otherword://localhost/", false, false},
        AssetFormCase{"HttpLocalhost", "http://localhost/", false, false},
        AssetFormCase{"HttpDeeperHost", "http://x.ostrelshell.localhost/", false, false},
        AssetFormCase{"HttpLookalikeHost", "http://ostrelshell.localhost.evil.net/", false, false},
        AssetFormCase{"HttpWordOnly", "http://ostrelshell/", false, false},
        AssetFormCase{"OtherSchemeWebHost", "ftp://ostrelshell.localhost/", false, false},
        AssetFormCase{"Blank", "about:blank", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Packaged files of a small manifest, for what the asset scheme answers.
constexpr unsigned char kBytes[] = {'x'};
// The paths are string literals and the bytes sit at namespace scope, so both outlive the returned
// manifest whether an asset copies them or only refers to them.
platform::Manifest packaged() {
  platform::Manifest manifest;
  manifest.asset_scheme = "ostrelshell";
  manifest.csp = {{"default-src", "'self'"}, {"script-src", "'self'"}};
  manifest.script_hashes = {"'sha256-a'", "'sha256-b'"};
  for (std::string_view path : {"/index.html", "/boot.css", "/help.html", "/guide/index.html"}) {
    manifest.assets.push_back({.path = path,
                               .mime_type = path.ends_with(".css") ? "text/css" : "text/html",
                               .bytes = kBytes});
  }
  return manifest;
}

// `/help` is no file, so `/help.html` answers. `/guide` has neither a file nor a `.html` page, so
// its `index.html` does, with or without the final slash. A path that matches nothing gets
// `/index.html`, even when it looks like a script.
TEST(AssetAnswer, ServesThePathThenItsPageFormsThenTheBootPage) {
  const platform::Manifest manifest = packaged();
  for (const auto& [request, served] :
       std::vector<std::pair<std::string, std::string>>{{"/boot.css", "/boot.css"},
                                                        {"/help", "/help.html"},
                                                        {"/guide", "/guide/index.html"},
                                                        {"/guide/", "/guide/index.html"},
                                                        {"/no/such/file.js", "/index.html"}}) {
    // The added query must not affect the lookup. Each request starts with a slash, so `asset_url`
    // gives a value to dereference.
    auto answer = platform::detail::answer_asset_request(
        manifest, *platform::asset_url("ostrelshell", request + "?q=1"));
    // A failure here ends the whole test, not just this round, because the answer is read next.
    ASSERT_TRUE(answer) << request;
    EXPECT_EQ(answer->asset->path, served) << request;
  }
}

TEST(AssetAnswer, PagesCarryThePolicyWithTheScriptHashesAndNothingIsSniffed) {
  const platform::Manifest manifest = packaged();
  using Headers = std::vector<std::pair<std::string, std::string>>;
  auto page = platform::detail::answer_asset_request(
      manifest, *url::Url::parse("ostrelshell://localhost/index.html"));
  ASSERT_TRUE(page);
  // The hashes are appended to `script-src` alone, and directives are joined with a semicolon and
  // a space. The headers are compared as a vector, so their order counts too.
  EXPECT_EQ(page->headers, (Headers{{"Content-Type", "text/html"},
                                    {"Content-Security-Policy",
                                     "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'"},
                                    {"X-Content-Type-Options", "nosniff"}}));
  auto style = platform::detail::answer_asset_request(
      manifest, *url::Url::parse("ostrelshell://localhost/boot.css"));
  ASSERT_TRUE(style);
  // A stylesheet gets no policy header, but it still carries `nosniff`.
  EXPECT_EQ(style->headers,
            (Headers{{"Content-Type", "text/css"}, {"X-Content-Type-Options", "nosniff"}}));
}

TEST(AssetAnswer, RefusesOtherAddressesAndAManifestWithoutAPageToFallBackOn) {
  platform::Manifest manifest = packaged();
  EXPECT_EQ(platform::detail::answer_asset_request(
                manifest, *url::Url::parse("ostrelshell://evil/index.html"))
                .error(),
            "asset request for another host: ostrelshell://evil/index.html");
  // Other pages stay in the manifest, `/help.html` among them. Only `/index.html` serves as the
  // fallback, so without it an unknown path becomes an error.
  std::erase_if(manifest.assets,
                [](const platform::Asset& asset) { return asset.path == "/index.html"; });
  EXPECT_EQ(platform::detail::answer_asset_request(
                manifest, *url::Url::parse("ostrelshell://localhost/missing"))
                .error(),
            "no packaged page to serve");
}

// The first entry would pass as a link by its scheme, yet it is skipped because that position
// holds the program. URL parsing lowercases the scheme, so `OSTREL:` matches `ostrel`. A bare
// `ostrel:` counts as well, and the links keep their order.
TEST(LaunchArguments, OnlyLinksOfTheProgramsSchemesAfterTheProgramItself) {
  const std::vector<std::string> schemes = {"ostrel"};
  std::vector<std::string> hrefs;
  for (const url::Url& link : platform::detail::deep_links_in(
           schemes, {"ostrel:program-itself", "ostrel://fleet-compass/a", "--flag",
                     "https://ostrel.com/", "OSTREL://fleet-compass/b", "not a url", "ostrel:"})) {
    hrefs.emplace_back(link.href());
  }
  EXPECT_EQ(hrefs, (std::vector<std::string>{"ostrel://fleet-compass/a", "ostrel://fleet-compass/b",
                                             "ostrel:"}));
}

TEST(LogQuoting, AValueCanNeitherLeaveItsQuotesNorBreakTheLine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Other Links", R"("Other Links")"},
      {"", R"("")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"two\nlines\r\t\x01", R"("two\nlines\r\t\u0001")"},
      {"Zürich/", R"("Zürich/")"},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
  };
  for (const auto& [value, shown] : cases) {
    EXPECT_EQ(platform::log::quoted(value), shown) << value;
  }
}

TEST(SocketFolder, AFolderFitsWhileItsLongestSocketPathHoldsIn107Bytes) {
  constexpr std::string_view tail = "/webkitgtk/a11y-proxy-XXXXXX";  // 28 bytes
  // The folder gets what the tail leaves: 107 - 28 = 79 bytes. As a static assertion, this also
  // requires the function to work at compile time.
  static_assert(platform::detail::socket_folder_limit(tail) == 79);
  // A tail longer than 107 bytes leaves no room at all. The limit stops at zero, where an unsigned
  // 107 - 120 would wrap round to a huge number.
  EXPECT_EQ(platform::detail::socket_folder_limit(std::string(120, 'x')), 0u);
  EXPECT_TRUE(platform::detail::check_socket_folder("/run/user/1000", tail, "runtime folder",
                                                    "web engine"));
  // Exactly 79 bytes is still accepted; the slash in front of the next folder makes it 80, one too
  // many.
  EXPECT_TRUE(platform::detail::check_socket_folder(std::string(79, 'a'), tail, "runtime folder",
                                                    "web engine"));
  const std::string long_folder = "/" + std::string(79, 'a');
  const auto refused =
      platform::detail::check_socket_folder(long_folder, tail, "runtime folder", "web engine");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the runtime folder \"" + long_folder +
                                 "\" is too long for the web engine's sockets (80 characters, "
                                 "at most 79)");
}

// Only the first `__A__` is filled, and the second stays as it is in each expected text.
TEST(ScriptTemplate, EachValueBecomesOneStringLiteralInOnePass) {
  const std::string_view script = R"(f(__A__, "__B__", __A__);)";
  struct Case {
    std::string_view a;
    std::string_view b;
    std::string_view filled;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"plain", "x", R"(f("plain", "x", __A__);)"},
           // Quotes, backslashes and line breaks cannot end the literal.
           {"a\"b\\c\n</script>", "", R"(f("a\"b\\c\n</script>", "", __A__);)"},
           // A text that holds another placeholder is not filled again.
           {"\"__B__\"", "__A__", R"(f("\"__B__\"", "__A__", __A__);)"},
           // Bytes that are not UTF-8 cannot make the script fail to build.
           {"\xff", "\xc3", "f(\"\xef\xbf\xbd\", \"\xef\xbf\xbd\", __A__);"},
       }) {
    // The second placeholder includes the quotes around `__B__`, so the literal replaces them too
    // and the value is not quoted twice.
    EXPECT_EQ(platform::fill_script(script, {{"__A__", c.a}, {"\"__B__\"", c.b}}), c.filled) << c.a;
  }
  // A placeholder the template does not hold changes nothing.
  EXPECT_EQ(platform::fill_script(script, {{"__C__", "x"}}), script);
}

// A final star accepts whatever follows the prefix. Without one the whole address has to match, so
// `/directory` does not cover `/directory/carriers`.
TEST(UrlPattern, PathPrefixAndExactForms) {
  auto page = *url::Url::parse("https://ostrel.com/directory/carriers");
  EXPECT_TRUE(platform::detail::matches_url_pattern("https://ostrel.com/directory/*", page));
  EXPECT_FALSE(platform::detail::matches_url_pattern("https://ostrel.com/dashboard/*", page));
  EXPECT_TRUE(platform::detail::matches_url_pattern("https://ostrel.com/directory/carriers", page));
  EXPECT_FALSE(platform::detail::matches_url_pattern("https://ostrel.com/directory", page));
  // A pattern that is not a URL matches nothing, even though it ends in a star.
  EXPECT_FALSE(platform::detail::matches_url_pattern("not a pattern*", page));
}

}  // namespace

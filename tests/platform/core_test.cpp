// The backend-neutral pieces of the platform: accelerators, the addresses of
// packaged files and the command permission check.

#include <gtest/gtest.h>

#include "permissions.hpp"
#include "platform/assets.hpp"
#include "platform/menu.hpp"

namespace {

struct AcceleratorCase {
  const char* name;
  const char* text;
  const char* gtk;  // nullptr: does not parse
};

class Accelerator : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(Accelerator, ParsesIntoTheGtkNotation) {
  const AcceleratorCase& row = GetParam();
  const auto parsed = platform::parse_accelerator(row.text);
  if (row.gtk == nullptr) {
    EXPECT_EQ(parsed, std::nullopt);
  } else {
    EXPECT_EQ(parsed, std::optional<std::string>(row.gtk));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Accelerator,
    ::testing::Values(AcceleratorCase{"CmdOrCtrlLetter", "CmdOrCtrl+K", "<Primary>k"},
                      AcceleratorCase{"CmdOrCtrlDigit", "CmdOrCtrl+1", "<Primary>1"},
                      AcceleratorCase{"ModifiersAnyCase", "cmdorctrl+SHIFT+z", "<Primary><Shift>z"},
                      AcceleratorCase{"LongNames", "CommandOrControl+Alt+Delete",
                                      "<Primary><Alt>Delete"},
                      AcceleratorCase{"FunctionKey", "F11", "F11"},
                      AcceleratorCase{"Punctuation", "Ctrl+,", "<Control>comma"},
                      AcceleratorCase{"PlusKey", "Ctrl++", "<Control>plus"},
                      AcceleratorCase{"NamedKey", "Shift+PageDown", "<Shift>Page_Down"},
                      AcceleratorCase{"Empty", "", nullptr},
                      AcceleratorCase{"ModifierOnly", "CmdOrCtrl", nullptr},
                      AcceleratorCase{"TrailingPlus", "CmdOrCtrl+", nullptr},
                      AcceleratorCase{"UnknownModifier", "Hyper+K", nullptr},
                      AcceleratorCase{"RepeatedModifier", "Ctrl+Control+K", nullptr},
                      AcceleratorCase{"TwoKeys", "Ctrl+K+L", nullptr},
                      AcceleratorCase{"FunctionKeyOutOfRange", "F25", nullptr},
                      AcceleratorCase{"Word", "Ctrl+Kay", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuItem, KeepsAnAcceleratorOnlyWhenItParses) {
  EXPECT_EQ(platform::make_menu_item("go", "Go", true, "CmdOrCtrl+3").accelerator, "CmdOrCtrl+3");
  const platform::MenuItem item = platform::make_menu_item("go", "Go", false, "CmdOrCtrl+");
  EXPECT_EQ(item.accelerator, "");
  EXPECT_EQ(item.id, "go");
  EXPECT_FALSE(item.enabled);
}

TEST(DefaultMenu, HasTheStandardSubmenusInOrder) {
  std::vector<std::string> titles;
  for (const platform::Submenu& submenu : platform::default_menu("Product").submenus) {
    titles.push_back(submenu.title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
}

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

struct PermissionCase {
  const char* name;
  const char* command;
  const char* window;
  const char* page;
  const char* error;  // nullptr: admitted
};

class Permission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permission, IsCheckedByCommandWindowAndPage) {
  const PermissionCase& row = GetParam();
  auto page = url::Url::parse(row.page);
  ASSERT_TRUE(page) << row.page;
  const auto result = platform::detail::check_command(manifest(), row.command, row.window, *page);
  if (row.error == nullptr) {
    EXPECT_TRUE(result) << result.error();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.error);
  }
}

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
  EXPECT_EQ(platform::asset_url("ostrelshell", "index.html").error(),
            "invalid asset path: index.html");
  EXPECT_EQ(platform::asset_url("", "/").error(), "invalid asset scheme: ");
  EXPECT_EQ(platform::asset_url("no word", "/").error(), "invalid asset scheme: no word");
}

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
  EXPECT_EQ(platform::is_asset_url("ostrelshell", *url), row.served);
  EXPECT_EQ(platform::is_asset_origin("ostrelshell", *url), row.same_origin);
  // Without a word nothing is a packaged file.
  EXPECT_FALSE(platform::is_asset_url("", *url));
  EXPECT_FALSE(platform::is_asset_origin("", *url));
}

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

TEST(UrlPattern, PathPrefixAndExactForms) {
  auto page = *url::Url::parse("https://ostrel.com/directory/carriers");
  EXPECT_TRUE(platform::detail::matches_url_pattern("https://ostrel.com/directory/*", page));
  EXPECT_FALSE(platform::detail::matches_url_pattern("https://ostrel.com/dashboard/*", page));
  EXPECT_TRUE(platform::detail::matches_url_pattern("https://ostrel.com/directory/carriers", page));
  EXPECT_FALSE(platform::detail::matches_url_pattern("https://ostrel.com/directory", page));
  EXPECT_FALSE(platform::detail::matches_url_pattern("not a pattern*", page));
}

}  // namespace

/*
 * Checks the application menu from both ends: what install_app_menu gives the app, and what
 * handle_menu_event does when an item is chosen. The first tests read the installed menu back and
 * compare its titles, items and access keys. The others send item ids to the handler and look at
 * the created windows and the log. The id strings tie the two together, so renaming one means
 * changing both the menu and the handler.
 */
#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "menu.hpp"
#include "shell_fixture.hpp"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using AppMenu = ShellTest;

TEST_F(AppMenu, IsTheDefaultMenuWithGoLast) {
  ASSERT_TRUE(install_app_menu(app).has_value());
  const auto menus = app.menus();
  ASSERT_EQ(menus.size(), 1u);
  const platform::Menu& menu = menus[0];
  const platform::Menu defaults = platform::default_menu(kProductName);

  // Must stop the test on a mismatch, because the loop below indexes the installed menu by the
  // size of the default one. Titles are compared, not what the default submenus hold.
  ASSERT_EQ(menu.submenus.size(), defaults.submenus.size() + 1);
  for (std::size_t i = 0; i < defaults.submenus.size(); ++i) {
    EXPECT_EQ(menu.submenus[i].title, defaults.submenus[i].title);
  }
  const platform::Submenu& go = menu.submenus.back();
  EXPECT_EQ(go.title, "_Go");
  EXPECT_TRUE(go.enabled);
  std::vector<std::string> items;
  for (const platform::MenuEntry& entry : go.items) {
    // Gives null for an entry of another kind, so the Go menu must consist of plain items.
    const auto* item = std::get_if<platform::MenuItem>(&entry);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->enabled);
    items.push_back(item->id + "|" + item->label + "|" + item->accelerator);
  }
  EXPECT_THAT(items, ElementsAre("go-directory|_Carrier relationships|CmdOrCtrl+1",
                                 "go-dashboard|_Dashboard|CmdOrCtrl+2",
                                 "find-carrier|_Find a carrier\u2026|CmdOrCtrl+K",
                                 "open-watches|_Watched carriers|CmdOrCtrl+3"));
}

// The character after each entry's marker, in lower case: two entries of
// one menu with the same access key would take turns instead of opening.
std::vector<char> access_keys(const std::vector<std::string>& labels) {
  std::vector<char> keys;
  for (const std::string& label : labels) {
    const auto marker = label.find('_');
    EXPECT_NE(marker, std::string::npos) << label << " has no access key";
    // A label without a marker, or with nothing after it, adds no key, so the list comes out short
    // and the caller's comparison fails as well. "_Go" gives 'g'.
    if (marker != std::string::npos && marker + 1 < label.size()) {
      // tolower is undefined for negative values, which a plain char can hold, hence the step
      // through unsigned char.
      keys.push_back(
          static_cast<char>(std::tolower(static_cast<unsigned char>(label[marker + 1]))));
    }
  }
  return keys;
}

TEST_F(AppMenu, EveryMenuAndGoItemHasItsOwnAccessKey) {
  ASSERT_TRUE(install_app_menu(app).has_value());
  const auto menus = app.menus();
  const platform::Menu& menu = menus[0];
  std::vector<std::string> titles;
  for (const platform::Submenu& submenu : menu.submenus) titles.push_back(submenu.title);
  std::vector<std::string> items;
  for (const platform::MenuEntry& entry : menu.submenus.back().items) {
    items.push_back(std::get<platform::MenuItem>(entry).label);
  }
  // Keys must differ within one list, not between the two: 'f' and 'w' occur in both, as the
  // titles and the Go items are never open to the same choice.
  EXPECT_THAT(access_keys(titles), ElementsAre('f', 'e', 'v', 'w', 'h', 'g'));
  EXPECT_THAT(access_keys(items), ElementsAre('c', 'd', 'f', 'w'));
}

TEST_F(AppMenu, ItemsOpenTheirSectionsInTheirWindows) {
  struct Case {
    const char* id;
    const char* label;
    const char* path;
  };
  // The window does not follow from the path: find-carrier opens a /dashboard path in main, and
  // go-directory opens in the dashboard window.
  const Case cases[] = {
      {"go-directory", "dashboard", "/dashboard/carriers"},
      {"go-dashboard", "dashboard", "/dashboard"},
      {"find-carrier", "main", "/dashboard/carriers?view=find"},
      {"open-watches", "dashboard", "/dashboard/carriers?view=watched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    handle_menu_event(shell, app, c.id);
    const std::string expected = "index.html?" + url::form::serialize({{"path", c.path}});
    EXPECT_EQ(app.created_windows().back().label, c.label);
    EXPECT_EQ(app.created_windows().back().url, expected);
    // Closed so that the next id has to create a window anew; the checks read the last created
    // one, and three of the ids share a label.
    app.close_window(c.label);
  }
  EXPECT_THAT(app.logs(), IsEmpty());
}

TEST_F(AppMenu, OtherIdsDoNothing) {
  // Ids are matched exactly, so another case or a trailing space makes an unknown id, which is
  // ignored without a log line.
  for (const char* id : {"Go-Dashboard", "find-Carrier", "close-window", "", "go-dashboard "}) {
    handle_menu_event(shell, app, id);
  }
  EXPECT_THAT(app.window_labels(), IsEmpty());
  EXPECT_THAT(app.logs(), IsEmpty());
}

TEST_F(AppMenu, AWindowThatCannotOpenIsLogged) {
  app.fail_create_window("no display");
  // The handler returns nothing to check here; the failure shows up as a single warning under the
  // menu's log target.
  handle_menu_event(shell, app, "go-dashboard");
  EXPECT_THAT(app.logs(), ElementsAre(platform::testing::LogLine{
                              platform::log::Level::Warn, std::string(kMenuLogTarget),
                              "could not open a window from the menu: no display"}));
}

}  // namespace
}  // namespace ostrel::test

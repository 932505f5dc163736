// Engine tests of a window's browsing rules: the context menu, the inspector
// switch and which downloads the program is asked about.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "application.hpp"
#include "context_menu.hpp"
#include "engine_harness.hpp"

namespace {

using engine::env;

// Tests here reuse the labels "main" and "dashboard", so the windows of one test must be gone
// before the next begins. TearDown also runs after a failed ASSERT, which makes it the place to
// close them.
class Browsing : public ::testing::Test {
 protected:
  void TearDown() override { engine::close_all_windows(); }

  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on to
  // its next statement. The wait comes straight after the creation because wait_for_load counts
  // only loads recorded after it was called.
  static void open(const std::string& label, const std::string& path) {
    ASSERT_NE(engine::open_window(label, env().product->origin() + path), nullptr);
    ASSERT_TRUE(engine::wait_for_load(label));
  }
};

// Runs the filter on a real WebKit menu and reads the outcome back as plain action values, so two
// menus can be compared as vectors. NO_ACTION stands for a separator both on the way in and on the
// way out.
std::vector<WebKitContextMenuAction> actions_after_filter(
    const std::vector<WebKitContextMenuAction>& offered, bool inspector) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action : offered) {
    // A new item carries a floating reference that the menu takes over, so releasing the menu at
    // the end is enough.
    webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  platform::gtk::drop_unwanted_menu_items(menu, inspector);
  std::vector<WebKitContextMenuAction> kept;
  // The list belongs to the menu: it is not freed here, and it has to be read before the menu is
  // released.
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    kept.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
  }
  g_object_unref(menu);
  return kept;
}

// The offered menu has five separators. The image and video groups lose both of their entries, so
// of the 20 items 10 stay without the inspector, two of them separators.
TEST_F(Browsing, ContextMenuKeepsEditingAndSpellingAndDropsWindowsDownloadsAndInspector) {
  constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  const std::vector<WebKitContextMenuAction> offered = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
  };
  // Emptied groups take their separators with them.
  const std::vector<WebKitContextMenuAction> kept = {
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      kSeparator,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
  };
  EXPECT_EQ(actions_after_filter(offered, false), kept);
  // With the inspector allowed, its entry and the separator before it survive as well, which makes
  // 12 items. The order of the others must not change.
  std::vector<WebKitContextMenuAction> with_inspector = kept;
  with_inspector.insert(with_inspector.end(),
                        {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT});
  EXPECT_EQ(actions_after_filter(offered, true), with_inspector);
}

// Compares the setting of a live view with the platform's own answer, so the test holds in both
// kinds of build. Only with NDEBUG is that answer itself required to be false.
TEST_F(Browsing, InspectorIsOffOutsideDebugBuilds) {
  // No test page is registered under this path, so the server answers 404. That still ends in a
  // Finished load, and only the view's settings matter here.
  open("main", "/inspector");
  WebKitSettings* settings = webkit_web_view_get_settings(engine::view_of("main"));
  EXPECT_EQ(webkit_settings_get_enable_developer_extras(settings) != FALSE,
            platform::gtk::inspector_enabled());
#ifdef NDEBUG
  EXPECT_FALSE(platform::gtk::inspector_enabled());
#endif
}

// A page that exports a CSV made by script, as the product does.
constexpr const char* kExportPage = R"(<!doctype html><p>export</p><script>
  function exportCsv() {
    const url = URL.createObjectURL(new Blob(["a,b\n1,2\n"], {type: "text/csv"}));
    const link = document.createElement("a");
    link.href = url;
    link.download = "engine-export.csv";
    link.click();
    URL.revokeObjectURL(url);
  }
</script>)";

// Both pages hold the same script and differ only in their path, which is what the harness's
// download handler judges: "/refuse" contains "refuse" and is turned down, "/keep" is agreed to.
TEST_F(Browsing, ADownloadIsKeptOnlyWhenTheProgramAgreesForTheWindowsPage) {
  env().product->page("/refuse", kExportPage);
  env().product->page("/keep", kExportPage);
  // The record lives as long as the process, so entries left by earlier tests would upset the
  // exact counts below.
  env().record.download_pages.clear();
  env().record.downloads.clear();

  open("main", "/refuse");
  engine::run_js("main", "exportCsv(); return true;");
  ASSERT_TRUE(engine::wait_until([] { return env().record.download_pages.size() == 1; }));
  // The handler is given the address of the page that started the download, not the blob: URL of
  // the data.
  EXPECT_EQ(env().record.download_pages[0], env().product->origin() + "/refuse");

  ASSERT_TRUE(engine::open_window("dashboard", env().product->origin() + "/keep"));
  ASSERT_TRUE(engine::wait_for_load("dashboard"));
  engine::run_js("dashboard", "exportCsv(); return true;");
  ASSERT_TRUE(engine::wait_until([] { return !env().record.downloads.empty(); }));
  // One outcome for two exports: the refused download must not report an end of its own.
  ASSERT_EQ(env().record.downloads.size(), 1u);
  const platform::DownloadOutcome& outcome = env().record.downloads[0];
  EXPECT_EQ(outcome.file_name, "engine-export.csv");
  ASSERT_TRUE(outcome.saved_path) << outcome.saved_path.error();
  const std::filesystem::path saved = *outcome.saved_path;
  std::ifstream file(saved);
  // The script revokes the blob URL right after the click, so this also shows that the contents
  // still arrive whole.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "a,b\n1,2\n");
  // The refused one wrote nothing beside it, and the blob: URL never
  // reached the navigation handler as a page to show.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved.parent_path()), {}), 1);
  // The navigations were not cleared above, so the loop also covers those recorded by earlier
  // tests in this run.
  for (const std::string& navigation : env().record.navigations) {
    EXPECT_FALSE(navigation.starts_with("blob:")) << navigation;
  }
  // The count above expects exactly one file in the folder, so a repeated run in the same process
  // needs it emptied again.
  std::filesystem::remove(saved);
}

}  // namespace

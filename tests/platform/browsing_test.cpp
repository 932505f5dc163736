// Zoom steps, download file names, spell-checking languages and the frame
// question.

#include <gtest/gtest.h>

#include <set>

#include "browsing.hpp"

namespace {

using platform::detail::frame_holder_script;
using platform::detail::next_zoom_level;
using platform::detail::spell_checking_languages;
using platform::detail::unique_file_name;
using platform::detail::ZoomStep;

// Expected values are exact rungs, so a step in from 1.0 and a step back out return to 1.0 with no
// drift left behind.
TEST(ZoomLevel, StepsAlongTheLadderAndBack) {
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, ZoomStep::In), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.1, ZoomStep::Out), 1.0);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, ZoomStep::Out), 0.9);
  // A level the engine rounded lands on the next rung, not on itself.
  EXPECT_DOUBLE_EQ(next_zoom_level(1.2500001, ZoomStep::In), 1.5);
  EXPECT_DOUBLE_EQ(next_zoom_level(0.6699999, ZoomStep::Out), 0.5);
  // Between rungs, each direction goes to its neighbour.
  EXPECT_DOUBLE_EQ(next_zoom_level(1.3, ZoomStep::In), 1.5);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.3, ZoomStep::Out), 1.25);
  // The ends hold.
  EXPECT_DOUBLE_EQ(next_zoom_level(3.0, ZoomStep::In), 3.0);
  EXPECT_DOUBLE_EQ(next_zoom_level(0.3, ZoomStep::Out), 0.3);
}

// One row per case. `present` stands in for the folder's content, so the naming rule is checked
// without touching a disk.
struct NameCase {
  const char* name;
  const char* suggested;
  std::set<std::string> present;
  const char* saved;
};

class DownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadName, NeverTakesAnExistingFile) {
  const NameCase& row = GetParam();
  // The naming function asks this predicate about a name instead of reading a folder. The match is
  // exact and case-sensitive, as `std::set` compares strings.
  const auto taken = [&row](const std::string& name) { return row.present.contains(name); };
  EXPECT_EQ(unique_file_name(row.suggested, taken), row.saved);
}

// The number goes before the extension: `.tar.gz` moves as one piece, while `q3.fleet.csv` splits
// only at its last dot. The leading dot of `.env` starts no extension. An empty name and `..`
// become `download`, and each slash becomes an underscore, so the result names no other folder.
INSTANTIATE_TEST_SUITE_P(
    Folders, DownloadName,
    ::testing::Values(NameCase{"Free", "carriers.csv", {}, "carriers.csv"},
                      NameCase{"First copy", "carriers.csv", {"carriers.csv"}, "carriers (1).csv"},
                      NameCase{"Gap is not reused",
                               "carriers.csv",
                               {"carriers.csv", "carriers (1).csv", "carriers (2).csv"},
                               "carriers (3).csv"},
                      NameCase{"Archive", "fleet.tar.gz", {"fleet.tar.gz"}, "fleet (1).tar.gz"},
                      NameCase{
                          "Last extension", "q3.fleet.csv", {"q3.fleet.csv"}, "q3.fleet (1).csv"},
                      NameCase{"No extension", "README", {"README"}, "README (1)"},
                      NameCase{"Hidden file", ".env", {".env"}, ".env (1)"},
                      NameCase{"Empty", "", {}, "download"},
                      NameCase{"Parent folder", "..", {}, "download"},
                      NameCase{"Separator", "../etc/passwd", {}, ".._etc_passwd"}),
    [](const auto& info) {
      // gtest takes no spaces in a parameter name, so "First copy" becomes "Firstcopy". Names must
      // still differ once their spaces are gone.
      std::string name = info.param.name;
      std::erase(name, ' ');
      return name;
    });

TEST(SpellChecking, UsesEachLocaleOnceWithoutEncodingOrTheCLocale) {
  // Cutting at the dot or the at sign turns the first four entries into `de_DE`, which is kept
  // once, at its first place. `C.UTF-8` is cut to `C` and dropped like the plain `C`.
  EXPECT_EQ(spell_checking_languages(
                {"de_DE.UTF-8@euro", "de_DE.UTF-8", "de_DE@euro", "de_DE", "de", "C.UTF-8", "C"}),
            (std::vector<std::string>{"de_DE", "de"}));
  // `POSIX` is another name for the C locale, so the list ends up empty.
  EXPECT_EQ(spell_checking_languages({"POSIX"}), std::vector<std::string>{});
}

TEST(FrameHolderScript, TheUrlIsOneScriptStringWhateverItHolds) {
  // A quote, a backslash or a line break cannot end the string early.
  const std::string script = frame_holder_script("https://a.example/\"),x(\"\\\n",
                                                 platform::detail::NavigationSource::Form);
  // Only the end of the script is compared, so its body can change freely while the two arguments
  // stay pinned: the escaped URL, then the source as a word.
  EXPECT_TRUE(script.ends_with(R"(("https://a.example/\"),x(\"\\\n", "form"))")) << script;
}

}  // namespace

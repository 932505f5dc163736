// The GTK backend's desktop conventions that need no toolkit: accelerators in
// GTK's notation and the Linux-shaped default menu.

#include <gtest/gtest.h>

#include "platform/gtk/desktop.hpp"
#include "platform/menu.hpp"

namespace {

struct AcceleratorCase {
  const char* name;
  const char* text;
  const char* gtk;  // nullptr: does not parse
};

class Accelerator : public ::testing::TestWithParam<AcceleratorCase> {};

// A text that does not parse yields an empty optional, not an empty string, so callers can tell a
// refusal from a result.
TEST_P(Accelerator, ParsesIntoTheGtkNotation) {
  const AcceleratorCase& row = GetParam();
  const auto parsed = platform::gtk::gtk_accelerator(row.text);
  if (row.gtk == nullptr) {
    EXPECT_EQ(parsed, std::nullopt);
  } else {
    // Wrapping the expected text in an optional string makes this a comparison of contents rather
    // than of pointers.
    EXPECT_EQ(parsed, std::optional<std::string>(row.gtk));
  }
}

// Modifiers are read in any case and written in the order given; the key comes last. Letters are
// lowercased (K to k), and punctuation takes GTK's key name (a comma becomes "comma"). In "Ctrl++"
// the second plus is the key, while "CmdOrCtrl+" leaves the key empty and fails. Ctrl and Control
// count as the same modifier, so using both is a repeat.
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

// Comparing the whole list catches a missing, extra or moved submenu.
TEST(DefaultMenu, HasTheStandardSubmenusInOrder) {
  std::vector<std::string> titles;
  for (const platform::Submenu& submenu : platform::default_menu("Product").submenus) {
    titles.push_back(submenu.title);
  }
  // In GTK labels the underscore marks the next letter as the mnemonic, so "_File" shows as File
  // and answers to Alt+F. The product name appears in none of the titles.
  EXPECT_EQ(titles, (std::vector<std::string>{"_File", "_Edit", "_View", "_Window", "_Help"}));
}

}  // namespace

#pragma once

// The Linux desktop's conventions that the GTK backend follows: where logs
// go, how GTK writes accelerators, what the default menu holds. They need no
// toolkit, so the in-memory backend takes them too, and unit tests see the
// same folder and menu as the program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk {

// The folder of the log file: $XDG_STATE_HOME/<bundle id>, by default
// ~/.local/state/<bundle id>.
std::filesystem::path log_folder(std::string_view bundle_id);

// The home folder: HOME when it is an absolute path, otherwise the account's
// home from the password database.
std::filesystem::path home_folder();

// A menu item's accelerator text ("CmdOrCtrl+Shift+K") in GTK's notation
// ("<Primary><Shift>k"), or nullopt when the text does not parse.
std::optional<std::string> gtk_accelerator(std::string_view text);

}  // namespace platform::gtk

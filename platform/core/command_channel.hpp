#pragma once

// The command channel between a page's top frame and the program's command
// handler, as every backend runs it. A backend only carries text: it
// installs the entry script in the top frame of each page, hands each posted
// message to dispatch_command with the window it came from, and returns the
// reply text to the page.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace platform::detail {

// The name of the web engine's script message handler the entry script posts
// to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kCommandHandlerName = "webshellCommand";

// 128 random bits as hex: a window's secret. A subframe or a foreign page
// never sees it: only the entry script of a top frame holds it, in a closure.
std::string random_secret();

// The entry script for a window whose messages carry `secret`.
std::string command_entry_script(std::string_view secret);

// Answers one message posted to the handler of the window labelled
// `window_label`, whose web view shows `page` (nullopt before its first load).
// The message is refused before the handler unless it carries the window's
// secret, well-formed arguments, and a command the manifest grants to this
// window for this page. `reply` gets the reply text exactly once, on the
// main thread: before this returns, or later for a deferred answer.
void dispatch_command(App& app, const CommandHandler& handler, std::string_view window_label,
                      const std::optional<url::Url>& page, std::string_view secret,
                      std::string_view message, std::function<void(std::string reply)> reply);

}  // namespace platform::detail

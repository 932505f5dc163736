#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace platform {

class App;

// The script-side command entry the platform places in every page of its
// windows: `window.__WEBSHELL_IPC__.invoke(name, args)` returns a promise.
inline constexpr std::string_view kCommandEntryName = "__WEBSHELL_IPC__";

// One call from a page's command entry, after the platform admitted it.
struct CommandCall {
  std::string name;
  nlohmann::json args;       // an object; empty when the page passed none
  std::string window_label;  // the window whose top frame called
  url::Url page_url;         // what the web view reports, never what the page claims
};

// The answer: a JSON value resolves the page's promise, an error value
// rejects it.
using CommandResult = std::expected<nlohmann::json, nlohmann::json>;

// The program's one command handler. It answers synchronously, or returns
// nullopt when it does not handle the command (the page then sees the
// rejection "unknown command").
using CommandHandler =
    std::function<std::optional<CommandResult>(App& app, const CommandCall& call)>;

}  // namespace platform

#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "url/url.hpp"

namespace platform {

class App;

// The script-side command entry the platform places in every page of its
// windows: `window.__WEBSHELL_IPC__.invoke(name, args)` returns a promise.
inline constexpr std::string_view kCommandEntryName = "__WEBSHELL_IPC__";

// One call from a page's command entry, after the platform admitted it.
struct CommandCall {
  std::string name;
  // What the page passed; an empty object when it passed none or null. A
  // command that reads an argument refuses anything but an object.
  nlohmann::json args;
  std::string window_label;  // the window whose top frame called
  url::Url page_url;         // what the web view reports, never what the page claims
  // Arguments whose text the reader could not take as it stands (a key given
  // twice inside them, a lone UTF-16 surrogate), with the reader's message. `args` keeps a
  // best-effort value for them, so a command must read its arguments through command_argument,
  // which refuses these.
  std::map<std::string, std::string, std::less<>> malformed_args;
};

// The answer: a JSON value resolves the page's promise, an error value
// rejects it. Objects keep their members in the order they were written,
// which pages may see (JSON.stringify, Object.keys).
using CommandResult = std::expected<nlohmann::ordered_json, nlohmann::ordered_json>;

// Answers a deferred call. It must be called exactly once, on the main
// thread.
using Respond = std::function<void(CommandResult result)>;

// A call that is answered later, when work that must not block the window
// (a round trip to a system service) has finished. The platform calls it
// once, right after the handler returned, with the call's Respond.
using DeferredResult = std::function<void(Respond respond)>;

using CommandAnswer = std::variant<CommandResult, DeferredResult>;

// The program's one command handler. It answers at once or hands back a
// deferred answer; nullopt means it does not handle the command (the page
// then sees the rejection "unknown command").
using CommandHandler =
    std::function<std::optional<CommandAnswer>(App& app, const CommandCall& call)>;

// Reads the argument `key` of a call and hands it to `decode`. Arguments that
// are not an object give "arguments of <command> must be an object"; every
// other failure (a missing key, a key given twice, a lone surrogate, a
// decoder's complaint) comes back as the platform's argument-decoding error,
// which names the command and the key.
Result<nlohmann::json> command_argument(const CommandCall& call, std::string_view key);
std::string argument_error(const CommandCall& call, std::string_view key,
                           std::string_view reader_message);

template <class T, class Decode>
Result<T> decode_argument(const CommandCall& call, std::string_view key, Decode&& decode) {
  auto value = command_argument(call, key);
  if (!value) return fail(value.error());
  Result<T> decoded = std::forward<Decode>(decode)(*value);
  if (!decoded) return fail(argument_error(call, key, decoded.error()));
  return decoded;
}

}  // namespace platform

#include "command_channel.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "permissions.hpp"
#include "platform/script.hpp"

namespace platform {
namespace detail {
namespace {

// Everything the script needs from the page's globals is captured before any
// page script runs, so a page that replaces JSON, Promise or the message
// handler later cannot see the secret. The message object has no prototype:
// a toJSON planted on Object.prototype is never called with it.
constexpr std::string_view kEntryScript = R"js(;(function (secret, handlerName, entryName) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[handlerName];
  if (!handler || Object.prototype.hasOwnProperty.call(window, entryName)) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var create = Object.create;
  var reject = Promise.reject.bind(Promise);
  function invoke(name, args) {
    if (typeof name !== 'string') return reject('command name must be a string');
    var message = create(null);
    message.secret = secret;
    message.name = name;
    message.args = args === undefined ? null : args;
    var text;
    try {
      text = stringify(message);
    } catch (error) {
      return reject('command arguments are not JSON: ' + error.message);
    }
    return post(text).then(function (reply) {
      var answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  Object.defineProperty(window, entryName, {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})(__SECRET__, __HANDLER__, __ENTRY__);
)js";

std::string reply_text(bool ok, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json answer = {{"ok", ok}, {ok ? "value" : "error", payload}};
  // A handler may hand back strings that are not valid UTF-8; they are
  // replaced rather than failing the reply.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string refusal(std::string_view error) { return reply_text(false, std::string(error)); }

// A message as the strict reader saw it. The JSON reader keeps the last of
// two equal keys, and refuses a string holding half of a UTF-16 surrogate
// pair, which JSON.stringify writes as a backslash-u escape when a page cut a string
// inside an emoji. Both spoil only the argument they are in: a command that
// reads that argument is refused with the reader's message, the others still
// run. At the message's own level they make the whole message malformed.
struct StrictMessage {
  nlohmann::json value;
  std::optional<std::string> malformed;  // why, at the message's own level
  std::map<std::string, std::string, std::less<>> malformed_args;
};

constexpr std::string_view kReplacementEscape = "\\ufffd";

std::optional<unsigned> hex_escape(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// Lone surrogates found by a lexical pass over the message: each is replaced
// by the escape of U+FFFD, of the same length, so that the reader takes the
// text; `strings` tells for each string token, in the order of the text,
// which lone escape it held (empty for none).
struct LoneSurrogates {
  std::string text;
  std::vector<std::string> strings;
  bool found = false;
};

LoneSurrogates replace_lone_surrogates(std::string_view message) {
  LoneSurrogates out{.text = std::string(message), .strings = {}, .found = false};
  bool in_string = false;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
        out.strings.emplace_back();
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const std::optional<unsigned> unit = hex_escape(message, i);
    if (!unit) {
      ++i;  // an escaped character; the reader judges the escape itself
      continue;
    }
    const bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
    const bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
    if (high) {
      const std::optional<unsigned> next = hex_escape(message, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
    }
    if (high || low) {
      if (out.strings.back().empty()) out.strings.back() = std::string(message.substr(i, 6));
      out.text.replace(i, 6, kReplacementEscape);
      out.found = true;
    }
    i += 5;
  }
  return out;
}

StrictMessage read_message(std::string_view text) {
  struct Level {
    std::set<std::string> keys;
    std::string key;  // the key whose value is being read
  };
  StrictMessage read;
  const LoneSurrogates lone = replace_lone_surrogates(text);
  std::size_t strings_read = 0;
  std::vector<Level> levels;
  // Level 0 is the message, level 1 its arguments object; `argument` is the
  // argument being read (the key of level 1, once read), or null at the
  // message's own level.
  auto spoil = [&](const std::string* argument, std::string message) {
    if (argument == nullptr) {
      if (!read.malformed) read.malformed = std::move(message);
    } else {
      read.malformed_args.try_emplace(*argument, std::move(message));
    }
  };
  auto argument = [&]() -> const std::string* {
    if (levels.size() < 2 || levels[0].key != "args") return nullptr;
    return &levels[1].key;
  };
  // The reader meets the string tokens in the order of the text.
  auto next_string = [&]() -> std::string {
    const std::size_t index = strings_read++;
    return index < lone.strings.size() ? lone.strings[index] : std::string();
  };
  auto lone_in = [](std::string_view escape) {
    return "lone UTF-16 surrogate `" + std::string(escape) + "` in a string";
  };
  auto note = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        levels.emplace_back();
        break;
      case Event::object_end:
      case Event::array_end:
        if (!levels.empty()) levels.pop_back();
        break;
      case Event::key: {
        Level& level = levels.back();
        level.key = parsed.get<std::string>();
        if (const std::string escape = next_string(); !escape.empty()) {
          spoil(argument(), lone_in(escape));
        }
        if (level.keys.insert(level.key).second) break;
        spoil(argument(), argument() != nullptr ? "duplicate key `" + level.key + "`"
                                                : std::string("a key is given twice"));
        break;
      }
      case Event::value:
        if (!parsed.is_string()) break;
        if (const std::string escape = next_string(); !escape.empty()) {
          spoil(argument(), lone_in(escape));
        }
        break;
    }
    return true;
  };
  read.value = nlohmann::json::parse(lone.found ? std::string_view(lone.text) : text, note, false);
  return read;
}

}  // namespace

std::string random_secret() {
  std::array<unsigned char, 16> bytes{};
  // getentropy fills up to 256 bytes in one call and only fails for a
  // kernel without a random source, which no supported system lacks.
  if (getentropy(bytes.data(), bytes.size()) != 0) std::abort();
  std::string hex;
  for (unsigned char byte : bytes) {
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", byte);
    hex += digits.data();
  }
  return hex;
}

std::string command_entry_script(std::string_view secret) {
  return fill_script(kEntryScript, {{"__SECRET__", secret},
                                    {"__HANDLER__", kCommandHandlerName},
                                    {"__ENTRY__", kCommandEntryName}});
}

void dispatch_command(App& app, const CommandHandler& handler, std::string_view window_label,
                      const std::optional<url::Url>& page, std::string_view secret,
                      std::string_view message, std::function<void(std::string reply)> reply) {
  StrictMessage read = read_message(message);
  nlohmann::json& call = read.value;
  // A message without the window's secret did not come from the entry script
  // of the top frame: a subframe, or a page posting to the handler itself.
  if (call.is_discarded() || !call.is_object() || !call.contains("secret") ||
      !call["secret"].is_string() || call["secret"].get_ref<const std::string&>() != secret) {
    return reply(
        refusal("command refused: calls are accepted only from the top frame's command entry"));
  }
  if (read.malformed) return reply(refusal("command message is malformed: " + *read.malformed));
  if (!call.contains("name") || !call["name"].is_string()) {
    return reply(refusal("command name must be a string"));
  }
  const std::string name = call["name"].get<std::string>();
  // Arguments that are not an object are refused only by a command that
  // reads one (command_argument); a command that takes none answers anyway.
  nlohmann::json args = call.value("args", nlohmann::json());
  if (args.is_null()) args = nlohmann::json::object();

  // The calling page is the one the web view shows, never what the message
  // says about itself.
  if (!page) return reply(refusal("command " + name + " is not allowed for this page"));
  if (auto allowed = check_command(app.manifest(), name, window_label, *page); !allowed) {
    return reply(refusal(allowed.error()));
  }

  if (!handler) return reply(refusal("unknown command"));
  const CommandCall command{.name = name,
                            .args = std::move(args),
                            .window_label = std::string(window_label),
                            .page_url = *page,
                            .malformed_args = std::move(read.malformed_args)};
  std::optional<CommandAnswer> answer = handler(app, command);
  if (!answer) return reply(refusal("unknown command"));
  auto deliver = [](const std::function<void(std::string)>& to, const CommandResult& result) {
    to(result.has_value() ? reply_text(true, *result) : reply_text(false, result.error()));
  };
  if (auto* now = std::get_if<CommandResult>(&*answer)) return deliver(reply, *now);
  // A deferred answer: whatever the work does, the page hears once.
  auto once = std::make_shared<std::function<void(std::string)>>(std::move(reply));
  std::get<DeferredResult> (*answer)([once, deliver](CommandResult result) {
    if (!*once) return;
    deliver(std::exchange(*once, nullptr), result);
  });
}

}  // namespace detail

std::string argument_error(const CommandCall& call, std::string_view key,
                           std::string_view reader_message) {
  return "invalid args `" + std::string(key) + "` for command `" + call.name +
         "`: " + std::string(reader_message);
}

Result<nlohmann::json> command_argument(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return fail("arguments of " + call.name + " must be an object");
  if (auto bad = call.malformed_args.find(key); bad != call.malformed_args.end()) {
    return fail(argument_error(call, key, bad->second));
  }
  auto found = call.args.find(key);
  if (found == call.args.end()) {
    return fail(argument_error(call, key, "missing required key `" + std::string(key) + "`"));
  }
  return *found;
}

}  // namespace platform

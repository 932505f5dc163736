// The command channel between a page's top frame and the program's command
// handler. The entry script runs in the top frame of every page of a shell
// window, before page scripts; it posts each call with the window's secret
// to a WebKit script message handler and turns the reply into the outcome of
// the promise that `invoke` returned.

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "permissions.hpp"

namespace platform::gtk {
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

void replace_once(std::string& text, std::string_view placeholder, const std::string& value) {
  text.replace(text.find(placeholder), placeholder.size(), value);
}

std::string reply(bool ok, const nlohmann::json& payload) {
  nlohmann::json answer = {{"ok", ok}, {ok ? "value" : "error", payload}};
  // A handler may hand back strings that are not valid UTF-8; they are
  // replaced rather than failing the reply.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string command_entry_script(std::string_view secret) {
  std::string script(kEntryScript);
  replace_once(script, "__SECRET__", nlohmann::json(std::string(secret)).dump());
  replace_once(script, "__HANDLER__", nlohmann::json(kCommandHandlerName).dump());
  replace_once(script, "__ENTRY__", nlohmann::json(std::string(kCommandEntryName)).dump());
  return script;
}

std::string GtkShellApp::handle_command(ShellWindow& window, std::string_view secret,
                                        std::string_view message) {
  auto call = nlohmann::json::parse(message, nullptr, false);
  // A message without the window's secret did not come from the entry script
  // of the top frame: a subframe, or a page posting to the handler itself.
  if (call.is_discarded() || !call.is_object() || !call.contains("secret") ||
      !call["secret"].is_string() || call["secret"].get_ref<const std::string&>() != secret) {
    return reply(false,
                 "command refused: calls are accepted only from the top frame's "
                 "command entry");
  }
  if (!call.contains("name") || !call["name"].is_string()) {
    return reply(false, "command name must be a string");
  }
  const std::string name = call["name"].get<std::string>();
  nlohmann::json args = call.value("args", nlohmann::json());
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) return reply(false, "arguments of " + name + " must be an object");

  // The calling page is the one the web view shows, never what the message
  // says about itself.
  std::optional<url::Url> page = window.page_url();
  if (!page) return reply(false, "command " + name + " is not allowed for this page");
  if (auto allowed = detail::check_command(manifest_, name, window.label(), *page); !allowed) {
    return reply(false, allowed.error());
  }

  if (!handler_) return reply(false, "unknown command");
  const CommandCall command{.name = name,
                            .args = std::move(args),
                            .window_label = window.label(),
                            .page_url = *std::move(page)};
  std::optional<CommandResult> result = handler_(*this, command);
  if (!result) return reply(false, "unknown command");
  if (result->has_value()) return reply(true, **result);
  return reply(false, result->error());
}

}  // namespace platform::gtk

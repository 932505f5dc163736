#pragma once

// Messages that a page's scripts post to a named handler
// (window.webkit.messageHandlers.<name>.postMessage), delivered as text to a
// type-checked callback, like the signals of connect<>.

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <string_view>

#include "gobject.hpp"

namespace platform::gtk {

// The text a page posted; what is not a string arrives as "".
inline std::string message_text(JSCValue* message) {
  return jsc_value_is_string(message) ? GCharPtr(jsc_value_to_string(message)).str()
                                      : std::string();
}

// The answer to one message of a handler with replies. Copies share it; it
// may be sent later, after the window that received the message is gone, and
// only the first answer counts.
class ScriptReply {
 public:
  ScriptReply(JSCValue* message, WebKitScriptMessageReply* reply)
      : context_(GObjectPtr<JSCContext>::retain(jsc_value_get_context(message))),
        reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref) {}

  void send(const std::string& text) const {
    auto value = adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  GObjectPtr<JSCContext> context_;
  std::shared_ptr<WebKitScriptMessageReply> reply_;
};

namespace script_messages {

template <auto Callback, class Owner>
void deliver(WebKitUserContentManager*, JSCValue* message, Owner* owner) {
  Callback(message_text(message), owner);
}

template <auto Callback, class Owner>
gboolean deliver_with_reply(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, Owner* owner) {
  Callback(message_text(message), ScriptReply(message, reply), owner);
  return TRUE;
}

}  // namespace script_messages

// Registers the handler `name` on `manager`, for the pages' own script
// world or the script world `world`, and calls `Callback(text, owner)` for
// each message posted to it, for as long as the returned guard lasts.
template <auto Callback, class Owner>
SignalGuard receive_messages(WebKitUserContentManager* manager, std::string_view name, Owner* owner,
                             const char* world = nullptr) {
  const std::string handler(name);
  webkit_user_content_manager_register_script_message_handler(manager, handler.c_str(), world);
  const std::string signal = "script-message-received::" + handler;
  return connect<&script_messages::deliver<Callback, Owner>>(manager, signal.c_str(), owner);
}

// The same for a handler whose messages the page awaits an answer to:
// `Callback(text, reply, owner)`.
template <auto Callback, class Owner>
SignalGuard receive_messages_with_reply(WebKitUserContentManager* manager, std::string_view name,
                                        Owner* owner) {
  const std::string handler(name);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  return connect<&script_messages::deliver_with_reply<Callback, Owner>>(manager, signal.c_str(),
                                                                        owner);
}

}  // namespace platform::gtk

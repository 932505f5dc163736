#pragma once

// The scripts of a window's pages and its command channel: the command
// entry, the link reports and the program's initialisation script, on the
// user content manager that the window's web view is made with.

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>

#include "gobject.hpp"
#include "platform/app.hpp"
#include "script_messages.hpp"

namespace platform::gtk {

class PageScripts {
 public:
  // Commands posted by the top frame go to `handler` as the window labelled
  // `label`, calling from the page that `page` says the web view shows.
  PageScripts(App& app, const CommandHandler& handler, std::string label,
              const std::string& initialization_script,
              std::function<std::optional<url::Url>()> page);
  PageScripts(const PageScripts&) = delete;
  PageScripts& operator=(const PageScripts&) = delete;

  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }
  // The command channel's secret for this window, known only to the scripts
  // in the top frame of its pages.
  const std::string& secret() const { return secret_; }

 private:
  static void on_command(std::string_view message, ScriptReply reply, PageScripts* self);

  App& app_;
  const CommandHandler& handler_;
  std::string label_;
  std::function<std::optional<url::Url>()> page_;
  std::string secret_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  SignalGuard commands_;
};

}  // namespace platform::gtk

// The scripts of a window's pages and its command channel (page_scripts.hpp).

#include "page_scripts.hpp"

#include <utility>

#include "command_channel.hpp"
#include "link_scripts.hpp"

namespace platform::gtk {
namespace {

// Adds `source` at document start, in the pages' own script world or in
// the script world `world`.
void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserContentInjectedFrames frames, const char* world = nullptr) {
  Owned<WebKitUserScript, webkit_user_script_unref> script(
      world == nullptr
          ? webkit_user_script_new(source.c_str(), frames,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source.c_str(), frames,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

PageScripts::PageScripts(App& app, const CommandHandler& handler, std::string label,
                         const std::string& initialization_script,
                         std::function<std::optional<url::Url>()> page)
    : app_(app),
      handler_(handler),
      label_(std::move(label)),
      page_(std::move(page)),
      secret_(detail::random_secret()),
      content_manager_(adopt(webkit_user_content_manager_new())),
      commands_(receive_messages_with_reply<&PageScripts::on_command>(
          content_manager_.get(), detail::kCommandHandlerName, this)) {
  WebKitUserContentManager* manager = content_manager_.get();
  // The entry comes first so that the program's own script finds it; all
  // are user scripts, which a page's content security policy does not
  // block, so the asset scheme's policy needs no additions for them.
  add_script(manager, detail::command_entry_script(secret_), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  add_script(manager, navigation_report_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
             kNavigationWorld);
  add_script(manager, download_link_script(secret_), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  if (!initialization_script.empty()) {
    add_script(manager, initialization_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
}

void PageScripts::on_command(std::string_view message, ScriptReply reply, PageScripts* self) {
  // A deferred answer comes after this returns, perhaps after the window
  // closed: the reply keeps what it needs, and nothing of the window.
  detail::dispatch_command(
      self->app_, self->handler_, self->label_, self->page_(), self->secret_, message,
      [reply = std::move(reply)](const std::string& answer) { reply.send(answer); });
}

}  // namespace platform::gtk

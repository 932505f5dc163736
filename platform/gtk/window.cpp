// Shell windows: one GtkApplicationWindow with one WebKitWebView, its
// initialisation script, its command channel and its handlers.

#include <sys/random.h>

#include <array>
#include <cstdio>

#include "app.hpp"
#include "platform/log.hpp"
#include "widgets.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::windows";

// 128 random bits as hex. A subframe or a foreign page never sees it: only
// the entry script of a top frame holds it, in a closure.
std::string random_secret() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string hex;
  for (unsigned char byte : bytes) {
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", byte);
    hex += digits.data();
  }
  return hex;
}

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// The natural height of the application menu bar that GTK put into the
// window, or 0 when the application has no menu yet.
int menu_bar_height(GtkWindow* window) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return 0;
  int minimum = 0;
  int natural = 0;
  gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
  return natural;
}

}  // namespace

GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_menu_bar(child)) return found;
  }
  return nullptr;
}

ShellWindow::ShellWindow(GtkShellApp& app, WindowSettings settings, const url::Url& initial_url)
    : app_(app), settings_(std::move(settings)), secret_(random_secret()) {
  content_manager_ = adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_manager_.get(), kCommandHandlerName, nullptr);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kCommandHandlerName;
  signals_.emplace_back(content_manager_.get(), signal.c_str(), G_CALLBACK(on_script_message),
                        this);
  // The entry comes first so that the program's own script finds it; both
  // are user scripts, which a page's content security policy does not
  // block, so the asset scheme's policy needs no additions for them.
  add_top_frame_script(content_manager_.get(), command_entry_script(secret_));
  if (!settings_.initialization_script.empty()) {
    add_top_frame_script(content_manager_.get(), settings_.initialization_script);
  }

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_manager_.get(), nullptr));
  // Every new-window request reaches the program's handler, with or without
  // a user gesture: the program decides what happens to its URL, and no
  // window is ever opened for it.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_),
                                                                TRUE);
  if (settings_.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings_.min_inner_size->width,
                                settings_.min_inner_size->height);
  }
  signals_.emplace_back(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  signals_.emplace_back(view_, "create", G_CALLBACK(on_create), this);
  signals_.emplace_back(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  signals_.emplace_back(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                        this);

  window_ = GTK_WINDOW(gtk_application_window_new(app_.application()));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  // The widget name carries the label so that the window can be told apart
  // in the widget inspector and in tests.
  gtk_widget_set_name(GTK_WIDGET(window_), settings_.label.c_str());
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_default_size(window_, settings_.inner_size.width, settings_.inner_size.height);
  gtk_window_set_child(window_, GTK_WIDGET(view_));
  signals_.emplace_back(window_, "destroy", G_CALLBACK(on_destroy), this);
  signals_.emplace_back(window_, "realize", G_CALLBACK(on_realize), this, G_CONNECT_AFTER);

  webkit_web_view_load_uri(view_, std::string(initial_url.href()).c_str());
  gtk_window_present(window_);
}

ShellWindow::~ShellWindow() {
  // Disconnect before the widgets go, so no handler reaches a dead object.
  signals_.clear();
  if (window_ != nullptr) {
    GtkWindow* window = std::exchange(window_, nullptr);
    gtk_window_destroy(window);
  }
}

Status ShellWindow::navigate(const url::Url& url) {
  webkit_web_view_load_uri(view_, std::string(url.href()).c_str());
  return {};
}

Status ShellWindow::unminimize() {
  gtk_window_unminimize(window_);
  return {};
}

Status ShellWindow::show() {
  gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
  return {};
}

Status ShellWindow::set_focus() {
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<ShellWindow*>(self_ptr);
  // Responses keep WebKit's own handling; only actions go to the program.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  // The decision is kept alive across the handler, which may close this
  // window (and with it the web view) before it returns.
  auto keep = GObjectPtr<WebKitPolicyDecision>::retain(decision);
  if (!target) {
    log::warn(kLogTarget, std::string("refused a navigation to an unparsable URL: ") +
                              (uri != nullptr ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The platform never opens a second window: the program decides what
    // happens with the URL, and the request itself is refused.
    auto handler = self->settings_.handlers.on_new_window;
    webkit_policy_decision_ignore(decision);
    if (handler) handler(*target);
    return TRUE;
  }
  auto handler = self->settings_.handlers.on_navigation;
  const bool allow = !handler || handler(*target);
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                  gpointer self_ptr) {
  auto* self = static_cast<ShellWindow*>(self_ptr);
  // Links with a target reach decide-policy first and are refused there;
  // window.open() comes here directly. Either way the program hears of the
  // URL and no web view is ever created for the page.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  auto handler = self->settings_.handlers.on_new_window;
  if (target && handler) handler(*target);
  return nullptr;
}

std::optional<url::Url> ShellWindow::page_url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return *std::move(parsed);
}

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<ShellWindow*>(self_ptr);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  auto handler = self->settings_.handlers.on_page_load;
  if (!handler) return;
  auto page = self->page_url();
  if (!page) return;
  const std::string label = self->settings_.label;
  handler(label, *page,
          event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
}

void ShellWindow::on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self_ptr) {
  auto* self = static_cast<ShellWindow*>(self_ptr);
  // A termination asked for through the API is deliberate; a crash or the
  // memory limit is not, and the page comes back by itself.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  log::warn(kLogTarget, "the web content process of window " + self->settings_.label +
                            " ended unexpectedly; reloading the page");
  webkit_web_view_reload(view);
}

gboolean ShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<ShellWindow*>(self_ptr);
  // The handler may close this window; the signal's own references keep the
  // manager and the reply alive until it returns, and the message's context
  // is held here for the answer.
  auto context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(message));
  const GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  const std::string answer = self->app_.handle_command(*self, self->secret_, text.str());
  auto value = adopt(jsc_value_new_string(context.get(), answer.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

void ShellWindow::on_realize(GtkWidget* widget, gpointer self_ptr) {
  auto* self = static_cast<ShellWindow*>(self_ptr);
  // GTK puts the application's menu bar into the window above the web view
  // when it realises the window, before it is shown: the window is made
  // taller by the bar's height so that the page gets the whole inner size.
  gtk_window_set_default_size(self->window_, self->settings_.inner_size.width,
                              self->settings_.inner_size.height + menu_bar_height(self->window_));
  GdkTexture* icon = self->app_.window_icon();
  if (icon == nullptr) return;
  // GTK only sets icons found in the icon theme by name; the program's icon
  // is compiled in, so it goes to the surface once GTK has realised it.
  GList icons{.data = icon, .next = nullptr, .prev = nullptr};
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(gtk_native_get_surface(GTK_NATIVE(widget))), &icons);
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<ShellWindow*>(self_ptr);
  // GTK is destroying the window (closed by the user or the program): the
  // label is free again from now on.
  self->window_ = nullptr;
  self->app_.forget_window(self);
}

}  // namespace platform::gtk

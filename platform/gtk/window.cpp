// Shell windows: one GtkApplicationWindow with one WebKitWebView, its
// initialisation script, its command channel and its handlers.

#include "window.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app.hpp"
#include "command_channel.hpp"
#include "page_tools.hpp"
#include "performance.hpp"
#include "platform/log.hpp"
#include "widgets.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::windows";

void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserContentInjectedFrames frames) {
  Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
      source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  add_script(manager, source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
}

constexpr const char* kSubframeLinkHandlerName = "webshellSubframeLink";
// The script world in which the window asks the top document about its
// frames.
constexpr const char* kFrameQuestionWorld = "webshellFrames";

// A navigation to a scheme without a Referer (mail, telephone, anything the
// engine does not fetch) looks the same to the navigation policy from any
// frame. In subframes this script holds back clicks on such links that load
// into the frame itself, and tells the backend, which reports them as the
// subframe's. javascript: links run in the page and are left alone.
std::string subframe_link_script() {
  return std::string(R"JS((() => {
  "use strict";
  if (window === window.top) return;
  const handler = window.webkit.messageHandlers.)JS") +
         kSubframeLinkHandlerName + R"JS(;
  const loadsInFrame = /^(https?|about|data|blob|javascript):$/;
  document.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (link === null || (link.target !== "" && link.target !== "_self")) return;
    if (loadsInFrame.test(link.protocol)) return;
    event.preventDefault();
    handler.postMessage(link.href);
  }, true);
})();)JS";
}

// What a failed top-frame load means. Cancellations and loads ended by a
// policy decision (a refused response, a download) are not failures at all;
// HTTP error statuses never reach this point, they are pages.
std::optional<LoadFailureKind> failure_kind(const GError* error) {
  if (error == nullptr) return LoadFailureKind::Other;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return std::nullopt;
  }
  // The network process reports a refused connection, a time-out or an
  // unreachable network in GIO's domain and a failed name lookup in the
  // resolver's; WebKit's own network domain covers the rest of the path.
  if (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED)) {
    return LoadFailureKind::Network;
  }
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::Insecure;
  return LoadFailureKind::Other;
}

bool is_main_resource_load(WebKitNavigationType type) {
  return type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
         type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
         type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
}

std::string origin_of(const char* uri) {
  if (uri == nullptr) return {};
  auto parsed = url::Url::parse(uri);
  return parsed ? parsed->origin().serialize() : std::string();
}

// Whether a top-frame response the engine has no viewer for is content to
// save: a successful answer with a body. An answer with no content leaves
// the page as it is, and error pages are not files.
bool is_content_to_save(WebKitURIResponse* response) {
  const guint status = webkit_uri_response_get_status_code(response);
  return status >= 200 && status < 300 && status != 204 && status != 205;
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
    : app_(app), settings_(std::move(settings)), secret_(detail::random_secret()) {
  content_manager_ = adopt(webkit_user_content_manager_new());
  const std::string handler_name(detail::kCommandHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_manager_.get(), handler_name.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler_name;
  signals_.push_back(
      connect<&ShellWindow::on_script_message>(content_manager_.get(), signal.c_str(), this));
  // The entry comes first so that the program's own script finds it; both
  // are user scripts, which a page's content security policy does not
  // block, so the asset scheme's policy needs no additions for them.
  add_top_frame_script(content_manager_.get(), detail::command_entry_script(secret_));
  webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                              kSubframeLinkHandlerName, nullptr);
  const std::string link_signal =
      std::string("script-message-received::") + kSubframeLinkHandlerName;
  signals_.push_back(
      connect<&ShellWindow::on_subframe_link>(content_manager_.get(), link_signal.c_str(), this));
  add_script(content_manager_.get(), subframe_link_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                              kDownloadLinkHandlerName, nullptr);
  const std::string download_signal =
      std::string("script-message-received::") + kDownloadLinkHandlerName;
  signals_.push_back(connect<&ShellWindow::on_download_link>(content_manager_.get(),
                                                             download_signal.c_str(), this));
  add_top_frame_script(content_manager_.get(), download_link_script(secret_));
  if (!settings_.initialization_script.empty()) {
    add_top_frame_script(content_manager_.get(), settings_.initialization_script);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                       "user-content-manager", content_manager_.get(),
                                       "network-session", app_.network_session(), nullptr));
  // Every new-window request reaches the program's handler, with or without
  // a user gesture: the program decides what happens to its URL, and no
  // window is ever opened for it.
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);
  webkit_settings_set_enable_developer_extras(web_settings, inspector_enabled());
  choose_page_rendering(web_settings, app_.software_gl());
  if (settings_.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings_.min_inner_size->width,
                                settings_.min_inner_size->height);
  }
  signals_.push_back(connect<&ShellWindow::on_decide_policy>(view_, "decide-policy", this));
  signals_.push_back(connect<&ShellWindow::on_create>(view_, "create", this));
  signals_.push_back(connect<&ShellWindow::on_load_changed>(view_, "load-changed", this));
  signals_.push_back(connect<&ShellWindow::on_load_failed>(view_, "load-failed", this));
  signals_.push_back(
      connect<&ShellWindow::on_load_failed_with_tls>(view_, "load-failed-with-tls-errors", this));
  signals_.push_back(
      connect<&ShellWindow::on_web_process_terminated>(view_, "web-process-terminated", this));
  signals_.push_back(connect<&ShellWindow::on_web_view_close>(view_, "close", this));
  signals_.push_back(connect<&ShellWindow::on_print_request>(view_, "print", this));
  signals_.push_back(connect<&ShellWindow::on_script_dialog>(view_, "script-dialog", this));
  signals_.push_back(connect<&ShellWindow::on_context_menu>(view_, "context-menu", this));
  signals_.push_back(
      connect<&ShellWindow::on_permission_request>(view_, "permission-request", this));
  // Mouse buttons 8 and 9 are a mouse's back and forward buttons. The view
  // owns the gesture.
  GtkGesture* buttons = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
  signals_.push_back(connect<&ShellWindow::on_mouse_button>(buttons, "pressed", this));
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(buttons));
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  signals_.push_back(connect<&ShellWindow::on_matches_counted>(finder, "counted-matches", this));
  signals_.push_back(connect<&ShellWindow::on_matches_counted>(finder, "found-text", this));
  signals_.push_back(connect<&ShellWindow::on_text_not_found>(finder, "failed-to-find-text", this));

  window_ = GTK_WINDOW(gtk_application_window_new(app_.application()));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  // The widget name carries the label so that the window can be told apart
  // in the widget inspector and in tests.
  gtk_widget_set_name(GTK_WIDGET(window_), settings_.label.c_str());
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_default_size(window_, settings_.inner_size.width, settings_.inner_size.height);
  // The find bar sits above the page and takes no room while it is hidden.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  build_find_bar(column);
  gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(view_));
  gtk_window_set_child(window_, column);
  signals_.push_back(connect<&ShellWindow::on_destroy>(window_, "destroy", this));
  signals_.push_back(connect<&ShellWindow::on_close_request>(window_, "close-request", this));
  signals_.push_back(connect<&ShellWindow::on_realize>(window_, "realize", this, G_CONNECT_AFTER));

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

Status ShellWindow::reload() {
  webkit_web_view_reload(view_);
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

Frame ShellWindow::frame_of(WebKitNavigationAction* action) const {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  // The engine does not say which frame a navigation is for, but its
  // Referer names the document that started it (or only that document's
  // origin, across origins). A document of another origin than the one the
  // top frame shows is in a subframe, and a subframe's links and forms load
  // into that subframe.
  if (referer != nullptr && origin_of(referer) != committed_origin_) return Frame::Sub;
  // A link or form of the top document loads into the top frame unless it
  // names a frame as its target.
  if (is_main_resource_load(webkit_navigation_action_get_navigation_type(action))) {
    const char* target = webkit_navigation_action_get_frame_name(action);
    if (target == nullptr || *target == '\0' || std::string_view(target) == "_self" ||
        std::string_view(target) == "_top") {
      return Frame::Top;
    }
  }
  // Everything else (a script setting a location, a frame's src, a redirect,
  // history) may be for either frame. Where the program needs to know, the
  // top document is asked whether one of its frames loads the URL (see
  // ask_for_frame); redirects and history wait for the response, which says.
  return Frame::Unknown;
}

void ShellWindow::try_close() {
  // A web process that no longer answers cannot run the page's prompt, and
  // must not keep the window open.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    close_soon();
    return;
  }
  webkit_web_view_try_close(view_);
}

gboolean ShellWindow::on_close_request(GtkWindow*, ShellWindow* self) {
  if (self->close_confirmed_) return FALSE;
  self->try_close();
  return TRUE;
}

void ShellWindow::on_web_view_close(WebKitWebView*, ShellWindow* self) {
  // The page agreed to be left.
  self->close_soon();
}

gboolean ShellWindow::on_print_request(WebKitWebView*, WebKitPrintOperation*, ShellWindow* self) {
  // A page's window.print() opens the same dialog as the menu item.
  self->print();
  return TRUE;
}

gboolean ShellWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                       ShellWindow* self) {
  // Alerts and the page's own questions keep the engine's dialogs.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  ask_before_leaving(self->window_, dialog);
  return TRUE;
}

void ShellWindow::close_soon() {
  // The window goes from the main loop, once the engine has finished the
  // signal it emits on the web view that closing destroys, and never from
  // inside the window's own close request.
  close_confirmed_ = true;
  // The idle source holds its own reference; GTK ignores a close of a
  // window that was destroyed meanwhile.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer window) -> gboolean {
        gtk_window_close(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window_), g_object_unref);
}

void ShellWindow::go_back() {
  if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
}

void ShellWindow::go_forward() {
  if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
}

void ShellWindow::zoom(std::optional<detail::ZoomStep> step) {
  const double level =
      step ? detail::next_zoom_level(webkit_web_view_get_zoom_level(view_), *step) : 1.0;
  webkit_web_view_set_zoom_level(view_, level);
}

void ShellWindow::print() {
  // One print dialog per window: asking again (the menu, or a page calling
  // window.print() meanwhile) brings the open one forward, whose answer is
  // still awaited.
  if (print_dialog_) {
    gtk_window_present(print_dialog_.get());
    return;
  }
  // The engine's own dialog call returns at once without a dialog on this
  // toolkit version, so the window shows GTK's print dialog itself and
  // hands the user's choices to a print operation of the web view.
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, window_);
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      print_dialog,
      static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_PAGE_SET |
                                        GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                        GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE));
  if (print_settings_) gtk_print_unix_dialog_set_settings(print_dialog, print_settings_.get());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  print_response_.emplace(connect<&ShellWindow::on_print_response>(dialog, "response", this));
  print_dialog_ = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(dialog));
  gtk_window_present(GTK_WINDOW(dialog));
}

void ShellWindow::on_print_response(GtkDialog* dialog, int response, ShellWindow* self) {
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  if (response == GTK_RESPONSE_OK) {
    self->print_settings_ = adopt(gtk_print_unix_dialog_get_settings(print_dialog));
    auto operation = adopt(webkit_print_operation_new(self->view_));
    webkit_print_operation_set_print_settings(operation.get(), self->print_settings_.get());
    webkit_print_operation_set_page_setup(operation.get(),
                                          gtk_print_unix_dialog_get_page_setup(print_dialog));
    // The operation keeps itself alive until the job is sent.
    webkit_print_operation_print(operation.get());
  }
  self->print_response_.reset();
  self->print_dialog_ = {};
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void ShellWindow::on_mouse_button(GtkGestureClick* gesture, int, double, double,
                                  ShellWindow* self) {
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  constexpr guint kBackButton = 8;
  constexpr guint kForwardButton = 9;
  if (button == kBackButton) {
    self->go_back();
  } else if (button == kForwardButton) {
    self->go_forward();
  } else {
    return;
  }
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

gboolean ShellWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                      ShellWindow*) {
  drop_unwanted_menu_items(menu, inspector_enabled());
  // An emptied menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean ShellWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                            ShellWindow*) {
  // The engine denies every request nobody answers, except pointer lock,
  // which it grants by default: a page never captures the user's pointer.
  if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

void ShellWindow::on_download_link(WebKitUserContentManager*, JSCValue* message,
                                   ShellWindow* self) {
  const GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  const std::string report = text.str();
  // Only the watch in the top frame knows the secret; a subframe or a page
  // posting by itself cannot make a navigation a download.
  const std::string prefix = self->secret_ + " ";
  if (!report.starts_with(prefix)) return;
  self->download_link_ = report.substr(prefix.size());
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, ShellWindow* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  // The decision is kept alive across the handler, which may close this
  // window (and with it the web view) before it returns.
  auto keep = GObjectPtr<WebKitPolicyDecision>::retain(decision);
  if (!target) {
    log::warn(kLogTarget, "refused a navigation to an unparsable URL: " +
                              log::quoted(uri != nullptr ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !self->download_link_.empty() &&
      std::exchange(self->download_link_, std::string()) == uri &&
      (target->scheme() == "blob" || target->scheme() == "data")) {
    // A download link to content only the page holds: such URLs never show
    // in the window, so the navigation policy does not see them, and the
    // download rules decide whether the file is kept.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  NavigationRequest request{.url = *std::move(target), .frame = self->frame_of(action)};
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The platform never opens a second window: the program decides what
    // happens with the URL, and the request itself is refused.
    auto handler = self->settings_.handlers.on_new_window;
    webkit_policy_decision_ignore(decision);
    if (handler) handler(request);
    return TRUE;
  }
  auto handler = self->settings_.handlers.on_navigation;
  const NavigationVerdict verdict = handler ? handler(request) : NavigationVerdict::Allow;
  if (verdict == NavigationVerdict::Refuse) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (verdict == NavigationVerdict::DecideOnResponse) {
    if (may_ask_for_frame(action)) {
      // Held until the page has said whether one of its frames loads the
      // URL: waiting for the response would have the window request a
      // page that belongs in the browser.
      self->ask_for_frame(std::move(keep), std::move(request));
      return TRUE;
    }
    self->decide_on_response(uri);
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

void ShellWindow::decide_on_response(const std::string& uri) {
  // Asked again when the response arrives, where the engine says whether
  // it is the top frame's. A redirect makes another navigation decision,
  // so the URL recorded here is the one whose response comes back.
  awaiting_response_.insert(uri);
}

bool ShellWindow::may_ask_for_frame(WebKitNavigationAction* action) {
  // A redirect continues a load that may be any frame's, and history and
  // reloads bring back what a frame showed: the page's elements do not
  // tell those apart.
  if (webkit_navigation_action_is_redirect(action)) return false;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return false;
    default:
      return true;
  }
}

void ShellWindow::ask_for_frame(GObjectPtr<WebKitPolicyDecision> decision,
                                NavigationRequest request) {
  struct Question {
    std::weak_ptr<void> alive;
    ShellWindow* window;
    GObjectPtr<WebKitPolicyDecision> decision;
    NavigationRequest request;
  };
  const std::string script = detail::frame_holder_script(request.url.href());
  // The question runs in a script world of its own, where the page's
  // scripts cannot change what the document's elements answer.
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, kFrameQuestionWorld, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Question> question(static_cast<Question*>(data));
        GErrorPtr error;
        auto answer = adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        WebKitPolicyDecision* decision = question->decision.get();
        if (question->alive.expired()) {
          webkit_policy_decision_ignore(decision);
          return;
        }
        ShellWindow* self = question->window;
        if (!answer || !jsc_value_is_boolean(answer.get())) {
          log::info(kLogTarget, "the page could not say which frame a navigation is for (" +
                                    (error ? error.message() : std::string("no answer")) +
                                    "); it waits for its response");
        } else if (!jsc_value_to_boolean(answer.get())) {
          // None of the page's frames loads it: the top document itself
          // leaves, and the URL is judged as the top frame's now.
          question->request.frame = Frame::Top;
          auto handler = self->settings_.handlers.on_navigation;
          if (handler && handler(question->request) != NavigationVerdict::Allow) {
            webkit_policy_decision_ignore(decision);
          } else {
            webkit_policy_decision_use(decision);
          }
          return;
        }
        // A frame of the page loads it, or the page did not say: the
        // response still tells whether it reached the top frame after all.
        self->decide_on_response(std::string(question->request.url.href()));
        webkit_policy_decision_use(decision);
      },
      new Question{.alive = alive_,
                   .window = this,
                   .decision = std::move(decision),
                   .request = std::move(request)});
}

gboolean ShellWindow::decide_response(WebKitResponsePolicyDecision* decision) {
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* uri = webkit_uri_request_get_uri(request);
  auto waiting = awaiting_response_.find(uri != nullptr ? uri : "");
  const bool top = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  // The decision is kept alive across the handler, which may close this
  // window; nothing of the window is used after it.
  auto keep = GObjectPtr<WebKitResponsePolicyDecision>::retain(decision);
  if (waiting != awaiting_response_.end()) {
    awaiting_response_.erase(waiting);
    auto target = url::Url::parse(uri);
    auto handler = settings_.handlers.on_navigation;
    if (target && handler &&
        handler({.url = *std::move(target), .frame = top ? Frame::Top : Frame::Sub}) !=
            NavigationVerdict::Allow) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      return TRUE;
    }
  }
  if (top && is_content_to_save(webkit_response_policy_decision_get_response(decision)) &&
      !webkit_response_policy_decision_is_mime_type_supported(decision)) {
    // The engine drops a page it cannot show unless the server called it
    // an attachment; a browser saves it instead, and so does the window,
    // under the download rules.
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  // Other responses keep WebKit's own handling (show it, or download it).
  return FALSE;
}

GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                  ShellWindow* self) {
  // Links with a target reach decide-policy first and are refused there;
  // window.open() comes here directly. Either way the program hears of the
  // URL and no web view is ever created for the page.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  auto handler = self->settings_.handlers.on_new_window;
  if (target && handler) handler({.url = *std::move(target), .frame = self->frame_of(action)});
  return nullptr;
}

std::optional<url::Url> ShellWindow::page_url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return *std::move(parsed);
}

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, ShellWindow* self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->committed_origin_ = origin_of(webkit_web_view_get_uri(self->view_));
    // Loads that never got their response (failed or cancelled) belonged to
    // the document that is now gone.
    self->awaiting_response_.clear();
    return;
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (event == WEBKIT_LOAD_FINISHED) self->app_.first_page_shown(GTK_WIDGET(self->window_));
  auto handler = self->settings_.handlers.on_page_load;
  if (!handler) return;
  // A load whose address cannot be read still happened: dropping it would
  // leave whoever waits for the window's first page waiting for good.
  const url::Url page = self->page_url().value_or(unknown_page_url());
  const std::string label = self->settings_.label;
  handler(label, page,
          event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
}

gboolean ShellWindow::report_load_failure(const char* uri, LoadFailure failure) {
  auto handler = settings_.handlers.on_load_failed;
  auto failed = url::Url::parse(uri != nullptr ? uri : "");
  if (!handler || !failed) return FALSE;
  return handler(*failed, failure) ? TRUE : FALSE;
}

gboolean ShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri,
                                     GError* error, ShellWindow* self) {
  const auto kind = failure_kind(error);
  if (!kind) return FALSE;
  return self->report_load_failure(
      uri, {.kind = *kind, .message = error != nullptr ? error->message : "unknown error"});
}

gboolean ShellWindow::on_load_failed_with_tls(WebKitWebView*, const char* uri, GTlsCertificate*,
                                              GTlsCertificateFlags errors, ShellWindow* self) {
  // The certificate is never accepted here: the load has stopped before any
  // request went over the connection, and it stays stopped.
  return self->report_load_failure(
      uri, {.kind = LoadFailureKind::Insecure,
            .message = "the server's certificate is not trusted (TLS flags " +
                       std::to_string(static_cast<unsigned>(errors)) + ")"});
}

void ShellWindow::on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            ShellWindow* self) {
  // A termination asked for through the API is deliberate; a crash or the
  // memory limit is not.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  self->awaiting_response_.clear();
  if (auto handler = self->settings_.handlers.on_web_process_ended) {
    handler(self->page_url());
    return;
  }
  log::warn(kLogTarget, "the web content process of window " + self->settings_.label +
                            " ended unexpectedly; reloading the page");
  webkit_web_view_reload(view);
}

gboolean ShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, ShellWindow* self) {
  // A deferred answer comes after this returns, perhaps after the window
  // closed: the reply and the message's context are kept for it, and the
  // answer needs nothing else of the window.
  auto context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(message));
  std::shared_ptr<WebKitScriptMessageReply> kept(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  const GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  detail::dispatch_command(
      self->app_, self->app_.command_handler(), self->label(), self->page_url(), self->secret_,
      text.str(), [context, kept](const std::string& answer) {
        auto value = adopt(jsc_value_new_string(context.get(), answer.c_str()));
        webkit_script_message_reply_return_value(kept.get(), value.get());
      });
  return TRUE;
}

void ShellWindow::on_subframe_link(WebKitUserContentManager*, JSCValue* message,
                                   ShellWindow* self) {
  const GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  auto target = url::Url::parse(text.str());
  auto handler = self->settings_.handlers.on_navigation;
  // The link was held back in the page; the program hears of it, and its
  // answer cannot let it through any more.
  if (target && handler) handler({.url = *std::move(target), .frame = Frame::Sub});
}

void ShellWindow::on_realize(GtkWidget* widget, ShellWindow* self) {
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

void ShellWindow::on_destroy(GtkWidget*, ShellWindow* self) {
  // GTK is destroying the window (closed by the user or the program): the
  // label is free again from now on.
  self->window_ = nullptr;
  self->app_.forget_window(self);
}

}  // namespace platform::gtk

// A window's navigation decisions (navigation_decisions.hpp).

#include "navigation_decisions.hpp"

#include <utility>

#include "frames.hpp"
#include "link_scripts.hpp"
#include "platform/assets.hpp"
#include "platform/log.hpp"
#include "script_messages.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::windows";

// Whether a top-frame response the engine has no viewer for is content to
// save: a successful answer with a body. An answer with no content leaves
// the page as it is, and error pages are not files.
bool is_content_to_save(WebKitURIResponse* response) {
  const guint status = webkit_uri_response_get_status_code(response);
  return status >= 200 && status < 300 && status != 204 && status != 205;
}

}  // namespace

NavigationDecisions::NavigationDecisions(WebKitWebView* view, WebKitUserContentManager* manager,
                                         const WebViewHandlers& handlers, std::string secret,
                                         std::string_view asset_scheme, HandOver hand_over)
    : view_(view),
      handlers_(handlers),
      secret_(std::move(secret)),
      hand_over_(std::move(hand_over)),
      asset_scheme_(asset_scheme) {
  signals_.push_back(receive_messages<&NavigationDecisions::on_subframe_link>(
      manager, kSubframeLinkHandlerName, this, kNavigationWorld));
  signals_.push_back(receive_messages<&NavigationDecisions::on_frame_report>(
      manager, kFrameReportHandlerName, this, kNavigationWorld));
  signals_.push_back(receive_messages<&NavigationDecisions::on_download_link>(
      manager, kDownloadLinkHandlerName, this));
  signals_.push_back(connect<&NavigationDecisions::on_decide_policy>(view, "decide-policy", this));
  signals_.push_back(connect<&NavigationDecisions::on_create>(view, "create", this));
  signals_.push_back(connect<&NavigationDecisions::on_load_changed>(view, "load-changed", this));
  signals_.push_back(
      connect<&NavigationDecisions::on_load_failed_clear>(view, "load-failed", this));
}

gboolean NavigationDecisions::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type,
                                               NavigationDecisions* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return self->decide_navigation(decision, type);
}

gboolean NavigationDecisions::decide_navigation(WebKitPolicyDecision* decision,
                                                WebKitPolicyDecisionType type) {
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
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !download_link_.empty() &&
      std::exchange(download_link_, std::string()) == uri &&
      (target->scheme() == "blob" || target->scheme() == "data")) {
    // A download link to content only the page holds: such URLs never show
    // in the window, so the navigation policy does not see them, and the
    // download rules decide whether the file is kept.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
      steps_out_of_history(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const bool navigation = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
  if (navigation && !awaited_.empty() && webkit_navigation_action_is_redirect(action)) {
    // The program's page, on its way to another address.
    awaited_ = held_key(*target);
  }
  NavigationRequest request{.url = *target, .frame = frame_for(action, *target)};
  if (!navigation) {
    // The platform never opens a second window: the program decides what
    // happens with the URL, and the request itself is refused.
    auto handler = handlers_.on_new_window;
    webkit_policy_decision_ignore(decision);
    if (handler) handler(request);
    return TRUE;
  }
  // A navigation that may be handed over is first sure to be the top
  // frame's; the hand-over takes only what the program allowed there.
  const bool may_hand_over = hand_over_.wanted && hand_over_.wanted(request.url);
  const Judgement judged =
      judge(request, may_ask_for_frame(action) ? Step::MayAsk : Step::BeforeRequest, may_hand_over);
  switch (judged.outcome) {
    case Outcome::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
    case Outcome::Proceed:
      webkit_policy_decision_use(decision);
      break;
    case Outcome::AskForFrame:
      // Held until the page has said whether one of its frames loads the
      // URL: waiting for the response would have the window request a
      // page that belongs in the browser.
      ask_for_frame(std::move(keep), std::move(request), judged.verdict, may_hand_over);
      break;
  }
  return TRUE;
}

std::string NavigationDecisions::held_key(url::Url url) {
  url.set_hash("");
  return std::string(url.href());
}

Frame NavigationDecisions::frame_for(WebKitNavigationAction* action, const url::Url& target) {
  if (auto reported = reported_frames_.extract(held_key(target))) {
    if (reported.mapped() == Frame::Sub) reported_into_a_frame_ = true;
    return reported.mapped();
  }
  const Frame inferred = frame_of(action, committed_origin_);
  // A packaged page's content security policy (default-src 'self', no
  // frame-src) keeps its frames on the packaged origin, and the engine
  // holds them to it: whatever leaves a packaged page for the web is its
  // top frame's, and the top document need not be asked.
  if (inferred == Frame::Unknown && committed_packaged_ && is_web_scheme(target.scheme())) {
    return Frame::Top;
  }
  // A redirect of a navigation into a frame carries the Referer and kind
  // of its start, which speak for the top frame: the response tells.
  if (inferred == Frame::Top && reported_into_a_frame_ &&
      webkit_navigation_action_is_redirect(action)) {
    return Frame::Unknown;
  }
  return inferred;
}

NavigationDecisions::Judgement NavigationDecisions::judge(
    const NavigationRequest& request, Step step, bool may_hand_over,
    std::optional<NavigationVerdict> verdict) {
  const std::string key = held_key(request.url);
  // Until the program's page has its answer, the page it replaces cannot
  // navigate the view elsewhere: its navigation would overwrite the
  // program's. Once responses come, only the top frame's compete.
  if (!awaited_.empty() && key != awaited_ &&
      (step != Step::Response || request.frame == Frame::Top)) {
    log::info(kLogTarget,
              "refused a navigation of a page the program is replacing: " + log::quoted(key));
    return {Outcome::Refuse, NavigationVerdict::Refuse};
  }
  if (!verdict) {
    auto handler = handlers_.on_navigation;
    verdict = handler ? handler(request) : NavigationVerdict::Allow;
  }
  // Asked again with the frame known, a wish to wait is a refusal.
  if (*verdict == NavigationVerdict::Refuse ||
      (*verdict == NavigationVerdict::DecideOnResponse && step == Step::Response)) {
    return {Outcome::Refuse, *verdict};
  }
  if (*verdict == NavigationVerdict::Allow && request.frame == Frame::Top && may_hand_over &&
      handed_over(request.url)) {
    return {Outcome::Refuse, *verdict};
  }
  if (step == Step::MayAsk && (*verdict == NavigationVerdict::DecideOnResponse ||
                               (request.frame == Frame::Unknown && may_hand_over))) {
    return {Outcome::AskForFrame, *verdict};
  }
  if (*verdict == NavigationVerdict::DecideOnResponse) {
    // Asked again when the response arrives, where the engine says
    // whether it is the top frame's. A redirect makes another navigation
    // decision, so the URL noted is the one whose response comes back.
    awaiting_response_.insert(key);
  } else if (request.frame != Frame::Sub) {
    allowed_at_top_.insert(key);
  }
  return {Outcome::Proceed, *verdict};
}

void NavigationDecisions::keep_out_of_history() {
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  WebKitBackForwardListItem* shown = webkit_back_forward_list_get_current_item(history);
  if (shown != nullptr) out_of_history_ = GObjectPtr<WebKitBackForwardListItem>::retain(shown);
}

bool NavigationDecisions::can_go_back() const {
  WebKitBackForwardListItem* back =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_));
  return back != nullptr && back != out_of_history_.get();
}

bool NavigationDecisions::steps_out_of_history(std::string_view uri) const {
  if (!out_of_history_ || uri != webkit_back_forward_list_item_get_uri(out_of_history_.get())) {
    return false;
  }
  // The step's target is the current entry already when WebKit asks, or
  // still the one behind it; the same address elsewhere in history (a
  // frame's own about:blank) is no matter.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  return webkit_back_forward_list_get_current_item(history) == out_of_history_.get() ||
         webkit_back_forward_list_get_back_item(history) == out_of_history_.get();
}

bool NavigationDecisions::handed_over(const url::Url& target) {
  return hand_over_.take && hand_over_.take(target);
}

void NavigationDecisions::ask_for_frame(GObjectPtr<WebKitPolicyDecision> decision,
                                        NavigationRequest request, NavigationVerdict verdict,
                                        bool may_hand_over) {
  const std::string url(request.url.href());
  gtk::ask_for_frame(
      view_, url,
      [this, alive = std::weak_ptr<void>(alive_), decision = std::move(decision),
       request = std::move(request), verdict,
       may_hand_over](std::optional<bool> in_a_frame, std::string why) mutable {
        if (alive.expired()) {
          webkit_policy_decision_ignore(decision.get());
          return;
        }
        std::optional<NavigationVerdict> known = verdict;
        if (!in_a_frame) {
          log::info(kLogTarget, "the page could not say which frame a navigation is for (" + why +
                                    "); it waits for its response");
        } else if (!*in_a_frame) {
          // None of the page's frames loads it: the top document itself
          // leaves, and the URL is judged as the top frame's now.
          request.frame = Frame::Top;
          known.reset();
        }
        // A frame of the page loads it, or the page did not say: the
        // response still tells whether it reached the top frame after all,
        // where the program's answer depends on it.
        if (judge(request, Step::BeforeRequest, may_hand_over, known).outcome == Outcome::Proceed) {
          webkit_policy_decision_use(decision.get());
        } else {
          webkit_policy_decision_ignore(decision.get());
        }
      });
}

gboolean NavigationDecisions::decide_response(WebKitResponsePolicyDecision* decision) {
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* uri = webkit_uri_request_get_uri(request);
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  const std::string key = target ? held_key(*target) : std::string();
  const bool top = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  // The program's page has its answer; whatever it is, the page it
  // replaces no longer competes with it.
  if (top && key == awaited_) awaited_.clear();
  auto waiting = awaiting_response_.find(key);
  const bool held = target && waiting != awaiting_response_.end();
  if (held) awaiting_response_.erase(waiting);
  // Whatever the frames' scripts and the requests said, no top-frame
  // response replaces the page unless the program allowed it there.
  const bool unchecked_top = top && (!awaited_.empty() || !allowed_at_top_.contains(key));
  // The decision is kept alive across the handler, which may close this
  // window; nothing of the window is used after it.
  auto keep = GObjectPtr<WebKitResponsePolicyDecision>::retain(decision);
  if ((held || unchecked_top) &&
      (!target || judge({.url = *std::move(target), .frame = top ? Frame::Top : Frame::Sub},
                        Step::Response, false)
                          .outcome == Outcome::Refuse)) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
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

GtkWidget* NavigationDecisions::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                          NavigationDecisions* self) {
  // Links with a target reach decide-policy first and are refused there;
  // window.open() comes here directly. Either way the program hears of the
  // URL and no web view is ever created for the page.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  auto handler = self->handlers_.on_new_window;
  if (target && handler) {
    handler({.url = *std::move(target), .frame = frame_of(action, self->committed_origin_)});
  }
  return nullptr;
}

gboolean NavigationDecisions::on_load_failed_clear(WebKitWebView*, WebKitLoadEvent, char*,
                                                   GError* error, NavigationDecisions* self) {
  // A load the program's navigation cancelled is not the program's.
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    self->awaited_.clear();
  }
  return FALSE;
}

void NavigationDecisions::on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                                          NavigationDecisions* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->awaited_.clear();
  const char* shown = webkit_web_view_get_uri(view);
  self->committed_origin_ = origin_of(shown);
  auto shown_url = url::Url::parse(shown != nullptr ? shown : "");
  self->committed_packaged_ = shown_url && is_asset_url(self->asset_scheme_, *shown_url);
  // Loads that never got their response (failed or cancelled) and the
  // reports of its frames belonged to the document that is now gone.
  self->awaiting_response_.clear();
  self->allowed_at_top_.clear();
  self->reported_frames_.clear();
  self->reported_into_a_frame_ = false;
}

void NavigationDecisions::process_ended(WebKitWebProcessTerminationReason reason) {
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) awaiting_response_.clear();
}

void NavigationDecisions::on_subframe_link(std::string_view url, NavigationDecisions* self) {
  auto target = url::Url::parse(url);
  auto handler = self->handlers_.on_navigation;
  // The link was held back in the page; the program hears of it, and its
  // answer cannot let it through any more.
  if (target && handler) handler({.url = *std::move(target), .frame = Frame::Sub});
}

void NavigationDecisions::on_frame_report(std::string_view report, NavigationDecisions* self) {
  // Only the window's own script in the frames can post here; what it says
  // is checked once more at the response, where the engine tells.
  const auto space = report.find(' ');
  if (space == std::string_view::npos) return;
  const std::string_view frame = report.substr(0, space);
  auto target = url::Url::parse(report.substr(space + 1));
  if (!target || (frame != "top" && frame != "sub")) return;
  self->reported_frames_[held_key(*target)] = frame == "top" ? Frame::Top : Frame::Sub;
}

void NavigationDecisions::on_download_link(std::string_view report, NavigationDecisions* self) {
  // Only the watch in the top frame knows the secret; a subframe or a page
  // posting by itself cannot make a navigation a download.
  const std::string prefix = self->secret_ + " ";
  if (!report.starts_with(prefix)) return;
  self->download_link_ = std::string(report.substr(prefix.size()));
}

}  // namespace platform::gtk

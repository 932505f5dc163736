// A window's navigation decisions on WebKit (navigation_decisions.hpp).

#include "navigation_decisions.hpp"

#include <utility>

#include "address.hpp"
#include "frames.hpp"
#include "link_scripts.hpp"
#include "platform/log.hpp"
#include "script_messages.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::windows";

NavigationType type_of(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationType::Link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationType::Form;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationType::FormResubmission;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationType::Reload;
    default:
      return NavigationType::Other;
  }
}

// Whether a top-frame response is content to save: a successful answer
// with a body. An answer with no content leaves the page as it is, and
// error pages are not files.
bool is_content_to_save(WebKitURIResponse* response) {
  const guint status = webkit_uri_response_get_status_code(response);
  return status >= 200 && status < 300 && status != 204 && status != 205;
}

NavigationJudge::Clock::time_point now() { return NavigationJudge::Clock::now(); }

}  // namespace

NavigationDecisions::NavigationDecisions(WebKitWebView* view, WebKitUserContentManager* manager,
                                         const WebViewHandlers& handlers, std::string secret,
                                         std::string_view asset_scheme, HandOver hand_over)
    : view_(view),
      handlers_(handlers),
      secret_(std::move(secret)),
      hand_over_(std::move(hand_over)),
      judge_(handlers, std::string(asset_scheme)) {
  signals_.push_back(receive_messages<&NavigationDecisions::on_subframe_link>(
      manager, kSubframeLinkHandlerName, this, kNavigationWorld));
  signals_.push_back(receive_messages<&NavigationDecisions::on_frame_report>(
      manager, kFrameReportHandlerName, this, kNavigationWorld));
  signals_.push_back(receive_messages<&NavigationDecisions::on_download_link>(
      manager, kDownloadLinkHandlerName, this));
  signals_.push_back(connect<&NavigationDecisions::on_decide_policy>(view, "decide-policy", this));
  signals_.push_back(connect<&NavigationDecisions::on_create>(view, "create", this));
  signals_.push_back(connect<&NavigationDecisions::on_load_changed>(view, "load-changed", this));
  signals_.push_back(connect<&NavigationDecisions::on_load_failed>(view, "load-failed", this));
}

void NavigationDecisions::load(const url::Url& url, NavigationJudge::LoadBy by) {
  judge_.platform_load(url, by);
  webkit_web_view_load_uri(view_, std::string(url.href()).c_str());
}

NavigationFacts NavigationDecisions::facts_of(WebKitNavigationAction* action) const {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  NavigationFacts facts{
      .url = parse_address(uri),
      .address = uri != nullptr ? uri : "",
      .type = type_of(action),
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != 0,
      .redirect = webkit_navigation_action_is_redirect(action) != 0,
      .referer = referer != nullptr ? std::optional<std::string>(referer) : std::nullopt,
  };
  facts.to_hidden_entry = facts.type == NavigationType::BackForward && steps_out_of_history(uri);
  facts.hand_over_wanted = hand_over_wanted(facts.url);
  return facts;
}

bool NavigationDecisions::hand_over_wanted(const std::optional<url::Url>& target) const {
  return target && hand_over_.wanted && hand_over_.wanted(*target);
}

gboolean NavigationDecisions::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type,
                                               NavigationDecisions* self) {
  // The decision is kept alive across the program's handler, which may
  // close this window (and with it the web view) before it returns.
  auto keep = GObjectPtr<WebKitPolicyDecision>::retain(decision);
  NavigationFacts facts;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    facts = {
        .step = NavigationStep::Response,
        .url = parse_address(uri),
        .address = uri != nullptr ? uri : "",
        .top_frame = webkit_response_policy_decision_is_main_frame_main_resource(response) != 0,
        .unviewable = is_content_to_save(webkit_response_policy_decision_get_response(response)) &&
                      !webkit_response_policy_decision_is_mime_type_supported(response),
    };
  } else {
    facts = self->facts_of(webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    facts.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  }
  const NavigationOutcome outcome = self->judge_.decide(facts, now());
  return self->apply(std::move(keep), outcome, std::move(facts));
}

gboolean NavigationDecisions::apply(GObjectPtr<WebKitPolicyDecision> decision,
                                    NavigationOutcome outcome, NavigationFacts facts) {
  switch (outcome) {
    case NavigationOutcome::Use:
      // A response keeps WebKit's own handling: show it, or save it where
      // the server called it an attachment.
      if (facts.step == NavigationStep::Response) return FALSE;
      webkit_policy_decision_use(decision.get());
      break;
    case NavigationOutcome::DecideAtResponse:
      webkit_policy_decision_use(decision.get());
      break;
    case NavigationOutcome::Ignore:
      webkit_policy_decision_ignore(decision.get());
      break;
    case NavigationOutcome::Download:
      webkit_policy_decision_download(decision.get());
      break;
    case NavigationOutcome::HandOver:
      webkit_policy_decision_ignore(decision.get());
      hand_over_.take(*facts.url);
      break;
    case NavigationOutcome::AskForFrame:
      ask_for_frame(std::move(decision), std::move(facts));
      break;
  }
  return TRUE;
}

void NavigationDecisions::ask_for_frame(GObjectPtr<WebKitPolicyDecision> decision,
                                        NavigationFacts facts) {
  const std::string url(facts.url->href());
  const detail::NavigationSource source =
      facts.type == NavigationType::Link   ? detail::NavigationSource::Link
      : facts.type == NavigationType::Form ? detail::NavigationSource::Form
                                           : detail::NavigationSource::Script;
  gtk::ask_for_frame(
      view_, url, source,
      [this, alive = std::weak_ptr<void>(alive_), decision = std::move(decision),
       facts = std::move(facts)](std::optional<bool> in_a_frame, std::string why) mutable {
        if (alive.expired()) {
          webkit_policy_decision_ignore(decision.get());
          return;
        }
        if (!in_a_frame) {
          log::info(kLogTarget, "the page could not say which frame a navigation is for (" +
                                    log::quoted(why) + "); it waits for its response");
        }
        facts.step = NavigationStep::FrameAnswer;
        facts.in_a_frame = in_a_frame;
        // The hand-over may have ended while the page answered.
        facts.hand_over_wanted = hand_over_wanted(facts.url);
        const NavigationOutcome outcome = judge_.decide(facts, now());
        apply(std::move(decision), outcome, std::move(facts));
      });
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

bool NavigationDecisions::steps_out_of_history(const char* uri) const {
  if (!out_of_history_ || uri == nullptr ||
      std::string_view(uri) != webkit_back_forward_list_item_get_uri(out_of_history_.get())) {
    return false;
  }
  // The step's target is the current entry already when WebKit asks, or
  // still the one behind it; the same address elsewhere in history (a
  // frame's own about:blank) is no matter.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  return webkit_back_forward_list_get_current_item(history) == out_of_history_.get() ||
         webkit_back_forward_list_get_back_item(history) == out_of_history_.get();
}

GtkWidget* NavigationDecisions::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                          NavigationDecisions* self) {
  // Links with a target reach decide-policy first and are refused there;
  // window.open() comes here directly. Either way the program hears of the
  // URL, the outcome is a refusal, and no web view is ever created for the
  // page.
  NavigationFacts facts = self->facts_of(action);
  facts.new_window = true;
  self->judge_.decide(facts, now());
  return nullptr;
}

gboolean NavigationDecisions::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error,
                                             NavigationDecisions* self) {
  self->judge_.load_failed(
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED));
  return FALSE;
}

void NavigationDecisions::on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                                          NavigationDecisions* self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->judge_.committed(parse_address(webkit_web_view_get_uri(view)));
  }
}

void NavigationDecisions::process_ended(WebKitWebProcessTerminationReason reason) {
  judge_.process_ended(reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
}

void NavigationDecisions::on_subframe_link(std::string_view url, NavigationDecisions* self) {
  auto target = url::Url::parse(url);
  auto handler = self->handlers_.on_navigation;
  // The link was held back in the page; the program hears of it, and its
  // answer cannot let it through any more.
  if (target && handler) handler({.url = *std::move(target), .frame = Frame::Sub});
}

void NavigationDecisions::on_frame_report(std::string_view report, NavigationDecisions* self) {
  // Only the window's own script in the frames can post here, as its kind,
  // its frame and the URL; what it says is checked once more at the
  // response, where the engine tells.
  const auto first = report.find(' ');
  const auto second = report.find(' ', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return;
  const std::string_view kind = report.substr(0, first);
  const std::string_view frame = report.substr(first + 1, second - first - 1);
  auto target = url::Url::parse(report.substr(second + 1));
  if (!target || (kind != "link" && kind != "submission") || (frame != "top" && frame != "sub")) {
    return;
  }
  self->judge_.frame_report(kind == "link" ? FrameReportKind::Link : FrameReportKind::Submission,
                            frame == "top" ? Frame::Top : Frame::Sub, *target, now());
}

void NavigationDecisions::on_download_link(std::string_view report, NavigationDecisions* self) {
  // Only the watch in the top frame knows the secret; a subframe or a page
  // posting by itself cannot make a navigation a download.
  const std::string prefix = self->secret_ + " ";
  if (!report.starts_with(prefix)) return;
  if (auto link = url::Url::parse(report.substr(prefix.size()))) self->judge_.download_link(*link);
}

}  // namespace platform::gtk

#pragma once

// A window's navigation decisions: every navigation, new-window request and
// response of its web view goes to the program's handlers with the frame it
// loads into, and the engine is answered with their verdict. Links the
// page's scripts report (held-back subframe links, download links) are
// decided here too.

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gobject.hpp"
#include "platform/window.hpp"

namespace platform::gtk {

class NavigationDecisions {
 public:
  // Top-frame navigations that are carried out elsewhere once the program
  // has allowed them: `wanted` says whether a navigation to `target` would
  // be (the frame may still be unknown then), `take` carries it out and
  // says whether it did; this view then refuses it.
  struct HandOver {
    std::function<bool(const url::Url& target)> wanted;
    std::function<bool(const url::Url& target)> take;
  };

  // `handlers` and `view` must outlive this object; the link reports come
  // through handlers registered on `manager`, a download link counts only
  // with the window's `secret`, and the pages of `asset_scheme` are the
  // packaged ones.
  NavigationDecisions(WebKitWebView* view, WebKitUserContentManager* manager,
                      const WebViewHandlers& handlers, std::string secret,
                      std::string_view asset_scheme, HandOver hand_over = {});
  NavigationDecisions(const NavigationDecisions&) = delete;
  NavigationDecisions& operator=(const NavigationDecisions&) = delete;

  // Back and forward never go to the history entry the view shows now (a
  // page the view loaded for itself, not for the program): such a step is
  // refused.
  void keep_out_of_history();
  // Whether the view has an entry to go back to, other than that one.
  bool can_go_back() const;
  // The program sends the top frame to `target`: until that page commits,
  // fails or has its response, the page it replaces cannot navigate the
  // view elsewhere (its later navigation would overwrite the program's).
  void await_program_navigation(const url::Url& target) { awaited_ = held_key(target); }
  // The view's web process has ended for `reason`; its loads are gone.
  void process_ended(WebKitWebProcessTerminationReason reason);

  // The one form in which a navigation's URL is noted between the steps of
  // its decision: the WHATWG serialisation without the fragment, which
  // never reaches the server.
  static std::string held_key(url::Url url);

 private:
  // How far a navigation has come when its verdict is applied.
  enum class Step {
    // The engine asks before the request goes out; the top document may
    // still be asked which frame the navigation is for.
    MayAsk,
    // Before the request goes out, with the frame as known as it gets.
    BeforeRequest,
    // The response has come, and the engine has said which frame it is for.
    Response,
  };
  enum class Outcome { Refuse, Proceed, AskForFrame };
  struct Judgement {
    Outcome outcome;
    // The program's verdict, which the outcome followed.
    NavigationVerdict verdict;
  };

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, NavigationDecisions* self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action,
                              NavigationDecisions* self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                              NavigationDecisions* self);
  static void on_subframe_link(std::string_view url, NavigationDecisions* self);
  static void on_frame_report(std::string_view report, NavigationDecisions* self);
  static void on_download_link(std::string_view report, NavigationDecisions* self);

  gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  gboolean decide_response(WebKitResponsePolicyDecision* decision);
  // The frame of the navigation `action` to `target`: as its frame's
  // script reported it, else as the request tells.
  Frame frame_for(WebKitNavigationAction* action, const url::Url& target);
  // The one place where a navigation's verdict is applied, at every step:
  // the program's own navigation is guarded, the program's handler judges
  // `request` (unless its `verdict` is known already), the hand-over takes
  // what it may, and what waits for the frame or the response is noted.
  Judgement judge(const NavigationRequest& request, Step step, bool may_hand_over,
                  std::optional<NavigationVerdict> verdict = std::nullopt);
  // Asks the top document whether one of its frames loads the navigation
  // of an unknown frame, then judges it again with what it said.
  // `verdict` is the program's answer while the frame was unknown.
  void ask_for_frame(GObjectPtr<WebKitPolicyDecision> decision, NavigationRequest request,
                     NavigationVerdict verdict, bool may_hand_over);
  // Whether the hand-over took the allowed top-frame navigation to `target`.
  bool handed_over(const url::Url& target);
  // Whether a back/forward step to `uri` lands on the entry kept out of
  // reach.
  bool steps_out_of_history(std::string_view uri) const;
  static gboolean on_load_failed_clear(WebKitWebView* view, WebKitLoadEvent event, char* uri,
                                       GError* error, NavigationDecisions* self);

  WebKitWebView* view_;
  const WebViewHandlers& handlers_;
  std::string secret_;
  HandOver hand_over_;
  GObjectPtr<WebKitBackForwardListItem> out_of_history_;
  // Navigations are noted by held_key() of their URL.
  // The page the program sent the top frame to, while it is on its way.
  std::string awaited_;
  std::string asset_scheme_;
  // The origin of the document the top frame shows, as of its last commit.
  std::string committed_origin_;
  // Whether that document is a packaged page.
  bool committed_packaged_ = false;
  // Navigations whose verdict waits for their response.
  std::multiset<std::string> awaiting_response_;
  // Navigations the program allowed in the top frame, or wherever they
  // load; any other top-frame response is judged again.
  std::set<std::string> allowed_at_top_;
  // The frames that the frames' scripts reported navigations to load into.
  std::map<std::string, Frame> reported_frames_;
  // Whether a navigation was reported into a frame since the last commit:
  // its redirects keep the Referer and kind that told of the top frame.
  bool reported_into_a_frame_ = false;
  // The blob: or data: URL of a download link the top frame's page just
  // followed; its navigation is a download, not a page load.
  std::string download_link_;
  std::vector<SignalGuard> signals_;
  // Expires with this object, for answers that arrive after it.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::gtk

#pragma once

// A window's navigation decisions on WebKit: every navigation, new-window
// request and response of one web view, and the links its frames' scripts
// report, become facts for the view's navigation judge
// (navigation_judge.hpp), and the one outcome it gives is carried out here.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gobject.hpp"
#include "navigation_judge.hpp"
#include "platform/window.hpp"

namespace platform::gtk {

class NavigationDecisions {
 public:
  // Top-frame navigations that are carried out in another view once the
  // program has allowed them: `wanted` says whether a navigation to
  // `target` would be, `take` carries one out that was wanted just now;
  // this view then refuses it.
  struct HandOver {
    std::function<bool(const url::Url& target)> wanted;
    std::function<void(const url::Url& target)> take;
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

  // Loads `url` into the view's top frame on the platform's own account.
  void load(const url::Url& url, NavigationJudge::LoadBy by);
  // Back and forward never go to the history entry the view shows now (a
  // page the view loaded for itself, not for the program): such a step is
  // refused.
  void keep_out_of_history();
  // Whether the view has an entry to go back to, other than that one.
  bool can_go_back() const;
  // The view's web process has ended for `reason`; its loads are gone.
  void process_ended(WebKitWebProcessTerminationReason reason);

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, NavigationDecisions* self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action,
                              NavigationDecisions* self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                              NavigationDecisions* self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri,
                                 GError* error, NavigationDecisions* self);
  static void on_subframe_link(std::string_view url, NavigationDecisions* self);
  static void on_frame_report(std::string_view report, NavigationDecisions* self);
  static void on_download_link(std::string_view report, NavigationDecisions* self);

  // What `action` tells of its navigation.
  NavigationFacts facts_of(WebKitNavigationAction* action) const;
  // The one place an outcome is carried out, at every step: true where the
  // decision is answered (a response left to the engine is not).
  gboolean apply(GObjectPtr<WebKitPolicyDecision> decision, NavigationOutcome outcome,
                 NavigationFacts facts);
  // Asks the top document for the frame of the navigation `facts` tell,
  // and decides it again with what it said.
  void ask_for_frame(GObjectPtr<WebKitPolicyDecision> decision, NavigationFacts facts);
  bool hand_over_wanted(const std::optional<url::Url>& target) const;
  // Whether a back/forward step to `uri` lands on the entry kept out of
  // reach.
  bool steps_out_of_history(const char* uri) const;

  WebKitWebView* view_;
  const WebViewHandlers& handlers_;
  std::string secret_;
  HandOver hand_over_;
  NavigationJudge judge_;
  GObjectPtr<WebKitBackForwardListItem> out_of_history_;
  std::vector<SignalGuard> signals_;
  // Expires with this object, for answers that arrive after it.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::gtk

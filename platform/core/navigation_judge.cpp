// A window's navigation judge (navigation_judge.hpp).

#include "navigation_judge.hpp"

#include <algorithm>
#include <utility>

#include "platform/assets.hpp"
#include "platform/log.hpp"

namespace platform {
namespace {

constexpr std::string_view kLogTarget = "platform::windows";

std::string origin_of(const std::optional<std::string>& address) {
  if (!address) return {};
  auto parsed = url::Url::parse(*address);
  return parsed ? parsed->origin().serialize() : std::string();
}

// Whether the top document can say which frame a navigation is for: not
// for redirects, history and reloads, which bring back what any frame
// showed.
bool may_ask_for_frame(const NavigationFacts& facts) {
  return !facts.redirect && facts.type != NavigationType::BackForward &&
         facts.type != NavigationType::Reload && facts.type != NavigationType::FormResubmission;
}

bool reported_by(FrameReportKind kind, const NavigationFacts& facts) {
  // A trusted click lends its navigation the user's gesture; a submission
  // may be the page's own (requestSubmit), with or without one.
  return kind == FrameReportKind::Link ? facts.type == NavigationType::Link && facts.user_gesture
                                       : facts.type == NavigationType::Form;
}

}  // namespace

NavigationKey::NavigationKey(url::Url url) {
  url.set_hash("");
  text_ = std::string(url.href());
}

NavigationJudge::NavigationJudge(const WebViewHandlers& handlers, std::string asset_scheme)
    : handlers_(handlers), asset_scheme_(std::move(asset_scheme)) {}

NavigationOutcome NavigationJudge::decide(const NavigationFacts& facts, Clock::time_point now) {
  std::erase_if(reports_, [now](const Report& report) { return report.expires <= now; });
  if (!facts.url) {
    if (facts.step != NavigationStep::Response || facts.top_frame) {
      log::warn(kLogTarget,
                "refused a navigation to an unparsable URL: " + log::quoted(facts.address));
      return NavigationOutcome::Ignore;
    }
    return NavigationOutcome::Use;
  }
  const url::Url& url = *facts.url;
  const NavigationKey key(url);
  switch (facts.step) {
    case NavigationStep::Request:
      break;
    case NavigationStep::FrameAnswer: {
      auto held = asked_.find(key);
      if (held == asked_.end()) return NavigationOutcome::Ignore;
      NavigationRequest request{.url = url, .frame = held->second.frame};
      std::optional<NavigationVerdict> verdict = held->second.verdict;
      asked_.erase(held);
      if (facts.in_a_frame && !*facts.in_a_frame) {
        // None of the page's frames loads it: the top document itself
        // leaves, and the URL is judged as the top frame's now.
        request.frame = Frame::Top;
        verdict.reset();
      }
      // A frame of the page loads it, or the page did not say: the
      // response still tells whether it reached the top frame after all,
      // where the program's answer depends on it.
      return judge(request, facts.step, false, facts.hand_over_wanted, verdict);
    }
    case NavigationStep::Response:
      return respond(facts);
  }
  if (facts.new_window) {
    // The platform never opens a second window: the program decides what
    // happens with the URL, and the request itself is refused.
    if (handlers_.on_new_window) {
      handlers_.on_new_window({.url = url, .frame = inferred_frame(facts)});
    }
    return NavigationOutcome::Ignore;
  }
  if (auto link = std::exchange(download_link_, std::nullopt);
      link && *link == url.href() && (url.scheme() == "blob" || url.scheme() == "data")) {
    // A download link to content only the page holds: such URLs never show
    // in the window, so the navigation policy does not see them, and the
    // download rules decide whether the file is kept.
    return NavigationOutcome::Download;
  }
  if (facts.type == NavigationType::BackForward && facts.to_hidden_entry) {
    return NavigationOutcome::Ignore;
  }
  std::optional<NavigationVerdict> verdict;
  Frame frame = Frame::Unknown;
  if (!facts.redirect && facts.type == NavigationType::Other && platform_load_ &&
      platform_load_->key == key) {
    // The platform's own loads are always the top frame's.
    frame = Frame::Top;
    if (platform_load_->by == LoadBy::Page) verdict = NavigationVerdict::Allow;
    platform_load_.reset();
  } else {
    frame = frame_at_request(facts, key);
  }
  if (facts.redirect && awaited_ && frame == Frame::Top) {
    // The program's page, on its way to another address.
    awaited_ = key;
  }
  return judge({.url = url, .frame = frame}, facts.step, may_ask_for_frame(facts),
               facts.hand_over_wanted, verdict);
}

Frame NavigationJudge::frame_at_request(const NavigationFacts& facts, const NavigationKey& key) {
  if (!facts.redirect) {
    auto reported = std::ranges::find_if(reports_, [&](const Report& report) {
      return report.key == key && reported_by(report.kind, facts);
    });
    if (reported != reports_.end()) {
      const Frame frame = reported->frame;
      reports_.erase(reported);
      return frame;
    }
  }
  const Frame inferred = inferred_frame(facts);
  // A packaged page's content security policy (default-src 'self', no
  // frame-src) keeps its frames on the packaged origin, and the engine
  // holds them to it: whatever leaves a packaged page for the web is its
  // top frame's, and the top document need not be asked.
  if (inferred == Frame::Unknown && committed_packaged_ && is_web_scheme(facts.url->scheme())) {
    return Frame::Top;
  }
  if (facts.redirect) {
    // Only loads from the web redirect. Until a navigation that may be a
    // subframe's has gone there, a redirect continues the top frame's;
    // after one, the Referer and kind of a redirect tell of its start,
    // which may speak for the top frame: the response tells.
    if (!web_loads_outside_top_) return Frame::Top;
    return inferred == Frame::Top ? Frame::Unknown : inferred;
  }
  return inferred;
}

Frame NavigationJudge::inferred_frame(const NavigationFacts& facts) const {
  // The Referer names the document that started the navigation (or only
  // that document's origin, across origins). A document of another origin
  // than the one the top frame shows is in a subframe, and a subframe's
  // links and forms load into that subframe.
  if (facts.referer && origin_of(facts.referer) != committed_origin_) return Frame::Sub;
  // Else a link or form the user followed says where it loads
  // (frame_report); a target the engine names is a new window's or, for
  // a navigation into an existing frame, none at all.
  // Everything else (a script's click or submit(), a script setting a
  // location, a frame's src, a redirect, history) may be for either frame.
  return Frame::Unknown;
}

NavigationOutcome NavigationJudge::judge(const NavigationRequest& request, NavigationStep step,
                                         bool may_ask, bool hand_over_wanted,
                                         std::optional<NavigationVerdict> verdict) {
  const NavigationKey key(request.url);
  // Until the program's page has its answer, the page it replaces cannot
  // navigate the view elsewhere: its navigation would overwrite the
  // program's. Once responses come, only the top frame's compete.
  if (awaited_ && key != *awaited_ &&
      (step != NavigationStep::Response || request.frame == Frame::Top)) {
    log::info(kLogTarget, "refused a navigation of a page the program is replacing: " +
                              log::quoted(key.text()));
    return NavigationOutcome::Ignore;
  }
  if (!verdict) {
    verdict = handlers_.on_navigation ? handlers_.on_navigation(request) : NavigationVerdict::Allow;
  }
  // Asked again with the frame known, a wish to wait is a refusal.
  if (*verdict == NavigationVerdict::Refuse ||
      (*verdict == NavigationVerdict::DecideOnResponse && step == NavigationStep::Response)) {
    return NavigationOutcome::Ignore;
  }
  if (step == NavigationStep::Response) return NavigationOutcome::Use;
  // A navigation that may be handed over is first sure to be the top
  // frame's; the hand-over takes only what the program allowed there.
  if (*verdict == NavigationVerdict::Allow && request.frame == Frame::Top && hand_over_wanted) {
    return NavigationOutcome::HandOver;
  }
  if (may_ask && (*verdict == NavigationVerdict::DecideOnResponse ||
                  (request.frame == Frame::Unknown && hand_over_wanted))) {
    // Held until the page has said whether one of its frames loads the
    // URL: waiting for the response would have the window request a page
    // that belongs in the browser.
    asked_.emplace(key, Held{.frame = request.frame, .verdict = *verdict});
    return NavigationOutcome::AskForFrame;
  }
  sent(request);
  if (*verdict == NavigationVerdict::DecideOnResponse) {
    // Asked again when the response arrives, where the engine says
    // whether it is the top frame's. A redirect makes another navigation
    // decision, so the URL noted is the one whose response comes back.
    awaiting_response_.insert(key);
    return NavigationOutcome::DecideAtResponse;
  }
  if (request.frame != Frame::Sub) allowed_at_top_.insert(key);
  return NavigationOutcome::Use;
}

void NavigationJudge::sent(const NavigationRequest& request) {
  if (request.frame != Frame::Top && is_web_scheme(request.url.scheme())) {
    web_loads_outside_top_ = true;
  }
}

NavigationOutcome NavigationJudge::respond(const NavigationFacts& facts) {
  const NavigationKey key(*facts.url);
  // The program's page has its answer; whatever it is, the page it
  // replaces no longer competes with it.
  if (facts.top_frame && awaited_ == key) awaited_.reset();
  auto waiting = awaiting_response_.find(key);
  const bool held = waiting != awaiting_response_.end();
  if (held) awaiting_response_.erase(waiting);
  // Whatever the frames' scripts and the requests said, no top-frame
  // response replaces the page unless the program allowed it there.
  const bool unchecked_top = facts.top_frame && (awaited_ || !allowed_at_top_.contains(key));
  if ((held || unchecked_top) &&
      judge({.url = *facts.url, .frame = facts.top_frame ? Frame::Top : Frame::Sub},
            NavigationStep::Response, false, false, std::nullopt) == NavigationOutcome::Ignore) {
    return NavigationOutcome::Ignore;
  }
  // The engine drops a page it cannot show unless the server called it an
  // attachment; a browser saves it instead, and so does the window, under
  // the download rules.
  if (facts.top_frame && facts.unviewable) return NavigationOutcome::Download;
  return NavigationOutcome::Use;
}

void NavigationJudge::platform_load(const url::Url& url, LoadBy by) {
  const NavigationKey key(url);
  if (by == LoadBy::Program && committed_packaged_) awaited_ = key;
  platform_load_ = PlatformLoad{.key = key, .by = by};
}

void NavigationJudge::frame_report(FrameReportKind kind, Frame frame, const url::Url& url,
                                   Clock::time_point now) {
  if (reports_.size() == kReportsKept) reports_.erase(reports_.begin());
  reports_.push_back(
      {.kind = kind, .key = NavigationKey(url), .frame = frame, .expires = now + kReportLife});
}

void NavigationJudge::download_link(const url::Url& url) { download_link_ = url.href(); }

void NavigationJudge::committed(const std::optional<url::Url>& shown) {
  awaited_.reset();
  committed_origin_ = shown ? shown->origin().serialize() : std::string();
  committed_packaged_ = shown && is_asset_url(asset_scheme_, *shown);
  // Loads that never got their response (failed or cancelled) and the
  // reports of its frames belonged to the document that is now gone.
  awaiting_response_.clear();
  allowed_at_top_.clear();
  reports_.clear();
  web_loads_outside_top_ = false;
}

void NavigationJudge::load_failed(bool cancelled) {
  // A load the program's navigation cancelled is not the program's.
  if (!cancelled) awaited_.reset();
}

void NavigationJudge::process_ended(bool asked_for) {
  if (!asked_for) awaiting_response_.clear();
}

}  // namespace platform

#pragma once

// A window's navigation judge: what the engine is told to do with each
// navigation of one web view, from the facts a backend reads off the
// engine's question and the program's verdict. It remembers what lies
// between the steps of a decision and between navigations (the program's
// page on its way, navigations that wait for their response, the top-frame
// loads the program allowed, the frames' reports) and knows nothing of the
// engine: the backend turns its signals into facts and carries out the one
// outcome each decision gives.

#include <chrono>
#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.hpp"

namespace platform {

// The one form in which a navigation's URL is noted between the steps of
// its decision: the WHATWG serialisation without the fragment, which never
// reaches the server.
class NavigationKey {
 public:
  explicit NavigationKey(url::Url url);
  const std::string& text() const { return text_; }
  auto operator<=>(const NavigationKey&) const = default;

 private:
  std::string text_;
};

// What started a navigation, as the engine says.
enum class NavigationType { Link, Form, FormResubmission, BackForward, Reload, Other };

// How far a navigation's decision has come.
enum class NavigationStep {
  // The engine asks before the request goes out.
  Request,
  // The top document has said whether one of its frames loads it.
  FrameAnswer,
  // The response has come, and the engine says which frame it is for.
  Response,
};

struct NavigationFacts {
  NavigationStep step = NavigationStep::Request;
  // nullopt where the engine's URL does not parse.
  std::optional<url::Url> url = std::nullopt;
  // The engine's URL as it gave it, for the log where it does not parse.
  std::string address = {};
  NavigationType type = NavigationType::Other;
  bool user_gesture = false;
  bool redirect = false;
  // A request for a new window rather than a navigation of this view.
  bool new_window = false;
  // The request's Referer, as sent.
  std::optional<std::string> referer = std::nullopt;
  // A history step onto the entry the view keeps out of reach.
  bool to_hidden_entry = false;
  // Whether the hand-over would take this navigation if it is the top
  // frame's and allowed; asked afresh at every step.
  bool hand_over_wanted = false;
  // At FrameAnswer: whether one of the top document's frames loads it;
  // nullopt where the document could not say.
  std::optional<bool> in_a_frame = std::nullopt;
  // At Response: whether the engine says it is the top frame's.
  bool top_frame = false;
  // At Response: a successful answer with a body the engine cannot show.
  bool unviewable = false;
};

// What the engine is told to do. Use at a response leaves it to the
// engine's own handling (show, or save an attachment).
enum class NavigationOutcome {
  Use,
  Ignore,
  Download,
  // Hold the decision, ask the top document which frame loads it, and
  // decide again with its answer (NavigationStep::FrameAnswer).
  AskForFrame,
  // Refuse it here: the window carries it out in another view.
  HandOver,
  // Let the request go; the response decides.
  DecideAtResponse,
};

// Which kind of reported navigation a frame's script saw.
enum class FrameReportKind { Link, Submission };

class NavigationJudge {
 public:
  using Clock = std::chrono::steady_clock;
  // At most this many reports wait for their navigation, each this long.
  static constexpr std::size_t kReportsKept = 8;
  static constexpr std::chrono::seconds kReportLife{2};

  // `handlers` must outlive this object; the pages of `asset_scheme` are
  // the packaged ones.
  NavigationJudge(const WebViewHandlers& handlers, std::string asset_scheme);

  // The outcome of one step of a navigation's decision, at `now`. The
  // program's handlers are asked at most once per step, and not at all for
  // what is refused before they would be.
  NavigationOutcome decide(const NavigationFacts& facts, Clock::time_point now);

  // Who asked the platform to load a page into the top frame itself.
  enum class LoadBy {
    // The program: its handler still judges the load, and until the page
    // has its answer, a packaged page it replaces cannot navigate the
    // view elsewhere (its navigation would overwrite the program's).
    Program,
    // A page, whose navigation was allowed already and is carried out
    // here: nobody is asked again.
    Page,
  };
  // The view is about to load `url` in its top frame on the platform's own
  // account.
  void platform_load(const url::Url& url, LoadBy by);

  // A frame's script saw a navigation start that loads into `frame`.
  void frame_report(FrameReportKind kind, Frame frame, const url::Url& url, Clock::time_point now);
  // The top frame's page follows a download link to `url`.
  void download_link(const url::Url& url);

  // The top frame committed to the page `shown` (nullopt where its address
  // does not parse).
  void committed(const std::optional<url::Url>& shown);
  // A top-frame load failed; `cancelled` where another load replaced it.
  void load_failed(bool cancelled);
  // The view's web process ended; `asked_for` where the program ended it.
  void process_ended(bool asked_for);

 private:
  struct Report {
    FrameReportKind kind;
    NavigationKey key;
    Frame frame;
    Clock::time_point expires;
  };
  struct Held {
    Frame frame;
    NavigationVerdict verdict;
  };

  // The frame of a navigation at its request.
  Frame frame_at_request(const NavigationFacts& facts, const NavigationKey& key);
  // The frame that the request's Referer, kind and target tell.
  Frame inferred_frame(const NavigationFacts& facts) const;
  // The rule every step ends in. `verdict` is the program's, where known.
  NavigationOutcome judge(const NavigationRequest& request, NavigationStep step, bool may_ask,
                          bool hand_over_wanted, std::optional<NavigationVerdict> verdict);
  NavigationOutcome respond(const NavigationFacts& facts);
  // The navigation goes out with `frame` as known.
  void sent(const NavigationRequest& request);

  const WebViewHandlers& handlers_;
  std::string asset_scheme_;
  // The origin of the document the top frame shows, and whether it is a
  // packaged page, as of its last commit.
  std::string committed_origin_;
  bool committed_packaged_ = false;
  // The page the program sent the top frame to, while it is on its way.
  std::optional<NavigationKey> awaited_;
  // The platform's own top-frame load, until its request; a later one
  // replaces it, as it does in the engine.
  struct PlatformLoad {
    NavigationKey key;
    LoadBy by;
  };
  std::optional<PlatformLoad> platform_load_;
  // Navigations held while the top document is asked for their frame.
  std::multimap<NavigationKey, Held> asked_;
  // Navigations whose verdict waits for their response.
  std::multiset<NavigationKey> awaiting_response_;
  // Navigations the program allowed in the top frame, or wherever they
  // load; any other top-frame response is judged again.
  std::set<NavigationKey> allowed_at_top_;
  // Whether a navigation that may be a subframe's went to the web since
  // the last commit: until one has, every redirect is the top frame's.
  bool web_loads_outside_top_ = false;
  // The reports of trusted clicks and submissions, oldest first.
  std::vector<Report> reports_;
  // The blob: or data: URL of a download link the top frame's page just
  // followed; its navigation is a download, not a page load.
  std::optional<std::string> download_link_;
};

}  // namespace platform

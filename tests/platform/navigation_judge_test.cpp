// The navigation judge: what a web view does with each step of a
// navigation, from the facts a backend reads off it and the program's
// verdict, without an engine.

#include "navigation_judge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::Frame;
using platform::FrameReportKind;
using platform::NavigationFacts;
using platform::NavigationJudge;
using platform::NavigationOutcome;
using platform::NavigationStep;
using platform::NavigationType;
using Outcome = NavigationOutcome;
using LoadBy = NavigationJudge::LoadBy;

const std::string kPackaged = "ostrelshell://localhost/index.html";
const std::string kProduct = "https://product.example";
const std::string kForeign = "https://foreign.example";

// One thing that happens to the judge, in a row's order.
struct Event {
  enum class Kind { Decide, Commit, Load, Report, DownloadLink, LoadFailed, Wait } kind;
  NavigationFacts facts = {};
  Outcome outcome = Outcome::Use;  // what a decision must give
  std::string url = {};
  LoadBy by = LoadBy::Program;
  FrameReportKind report = FrameReportKind::Link;
  Frame frame = Frame::Top;
  bool cancelled = false;
  std::chrono::seconds wait{0};
};

std::optional<url::Url> parse(const std::string& text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  return *std::move(parsed);
}

// A navigation's request; `facts` gives what else the engine tells.
Event request(const std::string& url, Outcome outcome, NavigationFacts facts = {}) {
  facts.step = NavigationStep::Request;
  facts.url = parse(url);
  return {.kind = Event::Kind::Decide, .facts = std::move(facts), .outcome = outcome};
}
// A link the user followed.
Event link(const std::string& url, Outcome outcome) {
  return request(url, outcome, {.type = NavigationType::Link, .user_gesture = true});
}
Event redirect(const std::string& url, Outcome outcome, NavigationFacts facts = {}) {
  facts.redirect = true;
  return request(url, outcome, std::move(facts));
}
Event answer(const std::string& url, std::optional<bool> in_a_frame, Outcome outcome,
             bool hand_over_wanted = false) {
  return {.kind = Event::Kind::Decide,
          .facts = {.step = NavigationStep::FrameAnswer,
                    .url = parse(url),
                    .hand_over_wanted = hand_over_wanted,
                    .in_a_frame = in_a_frame},
          .outcome = outcome};
}
Event response(const std::string& url, bool top, Outcome outcome, bool unviewable = false) {
  return {.kind = Event::Kind::Decide,
          .facts = {.step = NavigationStep::Response,
                    .url = parse(url),
                    .top_frame = top,
                    .unviewable = unviewable},
          .outcome = outcome};
}
Event commit(const std::string& url) { return {.kind = Event::Kind::Commit, .url = url}; }
Event load(const std::string& url, LoadBy by) {
  return {.kind = Event::Kind::Load, .url = url, .by = by};
}
Event report(FrameReportKind kind, Frame frame, const std::string& url) {
  return {.kind = Event::Kind::Report, .url = url, .report = kind, .frame = frame};
}
Event download_link(const std::string& url) {
  return {.kind = Event::Kind::DownloadLink, .url = url};
}
Event load_failed(bool cancelled) {
  return {.kind = Event::Kind::LoadFailed, .cancelled = cancelled};
}
Event wait(std::chrono::seconds time) { return {.kind = Event::Kind::Wait, .wait = time}; }

struct JudgeCase {
  const char* name;
  std::vector<Event> events;
  // What the program's handler was asked, in order; "new " marks a
  // new-window request.
  std::vector<std::pair<std::string, Frame>> asked;
};

void PrintTo(const JudgeCase& row, std::ostream* out) { *out << row.name; }

class Judge : public ::testing::TestWithParam<JudgeCase> {};

// The program's answers, as the shell gives them for a URL that must know
// its frame ("judged": waits for it, loads in a subframe only) and
// otherwise ("blocked" is refused).
platform::NavigationVerdict verdict(const platform::NavigationRequest& request) {
  const std::string_view url = request.url.href();
  if (url.find("judged") != std::string_view::npos) {
    switch (request.frame) {
      case Frame::Unknown:
        return platform::NavigationVerdict::DecideOnResponse;
      case Frame::Top:
        return platform::NavigationVerdict::Refuse;
      case Frame::Sub:
        return platform::NavigationVerdict::Allow;
    }
  }
  return url.find("blocked") == std::string_view::npos ? platform::NavigationVerdict::Allow
                                                       : platform::NavigationVerdict::Refuse;
}

TEST_P(Judge, GivesOneOutcomePerStep) {
  const JudgeCase& row = GetParam();
  std::vector<std::pair<std::string, Frame>> asked;
  platform::WebViewHandlers handlers;
  handlers.on_navigation = [&asked](const platform::NavigationRequest& request) {
    asked.emplace_back(request.url.href(), request.frame);
    return verdict(request);
  };
  handlers.on_new_window = [&asked](const platform::NavigationRequest& request) {
    asked.emplace_back("new " + std::string(request.url.href()), request.frame);
  };
  NavigationJudge judge(handlers, "ostrelshell");
  NavigationJudge::Clock::time_point now{};
  for (std::size_t i = 0; i < row.events.size(); ++i) {
    const Event& event = row.events[i];
    switch (event.kind) {
      case Event::Kind::Decide:
        EXPECT_EQ(judge.decide(event.facts, now), event.outcome) << "event " << i;
        break;
      case Event::Kind::Commit:
        judge.committed(parse(event.url));
        break;
      case Event::Kind::Load:
        judge.platform_load(*parse(event.url), event.by);
        break;
      case Event::Kind::Report:
        judge.frame_report(event.report, event.frame, *parse(event.url), now);
        break;
      case Event::Kind::DownloadLink:
        judge.download_link(*parse(event.url));
        break;
      case Event::Kind::LoadFailed:
        judge.load_failed(event.cancelled);
        break;
      case Event::Kind::Wait:
        now += event.wait;
        break;
    }
  }
  EXPECT_EQ(asked, row.asked);
}

const std::string kJudged = kForeign + "/judged";
const std::string kPage = kProduct + "/page";
const std::string kOther = kProduct + "/other";

// `count` reports, then the link the first of them told of.
std::vector<Event> reports_then_link(std::size_t count, Outcome outcome) {
  std::vector<Event> events{commit(kPage)};
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back(report(FrameReportKind::Link, Frame::Top, kJudged + std::to_string(i)));
  }
  events.push_back(link(kJudged + "0", outcome));
  return events;
}

INSTANTIATE_TEST_SUITE_P(
    Navigations, Judge,
    ::testing::Values(
        JudgeCase{"unparsable_url_is_refused_unasked", {request("no url", Outcome::Ignore)}, {}},
        JudgeCase{"top_link_is_allowed_at_top",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Top, kOther),
                   link(kOther, Outcome::Use), response(kOther, true, Outcome::Use)},
                  {{kOther, Frame::Top}}},
        JudgeCase{"refused_link_goes_nowhere",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Top, kProduct + "/blocked"),
                   link(kProduct + "/blocked", Outcome::Ignore)},
                  {{kProduct + "/blocked", Frame::Top}}},
        JudgeCase{"link_into_a_named_frame_asks_the_page_then_its_response",
                  {commit(kPage), link(kJudged, Outcome::AskForFrame),
                   answer(kJudged, true, Outcome::DecideAtResponse),
                   response(kJudged, false, Outcome::Use)},
                  {{kJudged, Frame::Unknown}, {kJudged, Frame::Sub}}},
        JudgeCase{"script_leaving_the_page_is_the_top_frames_once_no_frame_holds_it",
                  {commit(kPage), request(kJudged, Outcome::AskForFrame),
                   answer(kJudged, false, Outcome::Ignore)},
                  {{kJudged, Frame::Unknown}, {kJudged, Frame::Top}}},
        JudgeCase{"page_that_cannot_say_waits_for_the_response",
                  {commit(kPage), request(kJudged, Outcome::AskForFrame),
                   answer(kJudged, std::nullopt, Outcome::DecideAtResponse),
                   response(kJudged, true, Outcome::Ignore)},
                  {{kJudged, Frame::Unknown}, {kJudged, Frame::Top}}},
        JudgeCase{"referer_of_another_origin_is_a_subframes",
                  {commit(kPage),
                   request(kJudged, Outcome::Use,
                           {.type = NavigationType::Link, .referer = kForeign + "/frame"})},
                  {{kJudged, Frame::Sub}}},
        JudgeCase{"packaged_page_leaving_for_the_web_is_its_top_frame",
                  {commit(kPackaged), request(kJudged, Outcome::Ignore)},
                  {{kJudged, Frame::Top}}},
        JudgeCase{"top_frame_response_that_was_never_allowed_there_is_judged_again",
                  {commit(kPage),
                   request(kJudged, Outcome::Use,
                           {.type = NavigationType::Link, .referer = kForeign + "/frame"}),
                   response(kJudged, true, Outcome::Ignore)},
                  {{kJudged, Frame::Sub}, {kJudged, Frame::Top}}},
        JudgeCase{"unviewable_top_frame_content_is_saved",
                  {commit(kPage), link(kOther, Outcome::Use),
                   response(kOther, true, Outcome::Download, true),
                   response(kProduct + "/frame.bin", false, Outcome::Use, true)},
                  {{kOther, Frame::Unknown}}},
        JudgeCase{"new_window_is_told_and_refused",
                  {commit(kPage), request(kForeign + "/popup", Outcome::Ignore,
                                          {.type = NavigationType::Link, .new_window = true})},
                  {{"new " + kForeign + "/popup", Frame::Unknown}}},
        JudgeCase{"history_step_onto_the_hidden_entry_is_refused",
                  {commit(kPage),
                   request("about:blank", Outcome::Ignore,
                           {.type = NavigationType::BackForward, .to_hidden_entry = true})},
                  {}},
        JudgeCase{"download_link_downloads_once",
                  {commit(kPage), download_link("blob:https://product.example/1"),
                   request("blob:https://product.example/1", Outcome::Download),
                   request("blob:https://product.example/1", Outcome::Use)},
                  {{"blob:https://product.example/1", Frame::Unknown}}},
        JudgeCase{"download_link_report_is_only_for_page_held_content",
                  {commit(kPage), download_link(kOther), request(kOther, Outcome::Use)},
                  {{kOther, Frame::Unknown}}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the frames' scripts report counts only for the navigation it told
// of: once, for its kind, with the user's gesture for a click, and soon.
INSTANTIATE_TEST_SUITE_P(
    FrameReports, Judge,
    ::testing::Values(
        JudgeCase{"trusted_click_decides_the_frame",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Top, kJudged),
                   link(kJudged, Outcome::Ignore)},
                  {{kJudged, Frame::Top}}},
        JudgeCase{"report_counts_once",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Sub, kJudged),
                   link(kJudged, Outcome::Use), link(kJudged, Outcome::AskForFrame)},
                  {{kJudged, Frame::Sub}, {kJudged, Frame::Unknown}}},
        // Left by form data a script built: no submission of that form
        // follows, and a later link is not its navigation.
        JudgeCase{"submission_report_is_not_a_links",
                  {commit(kPage), report(FrameReportKind::Submission, Frame::Sub, kJudged),
                   link(kJudged, Outcome::AskForFrame)},
                  {{kJudged, Frame::Unknown}}},
        JudgeCase{"link_report_is_not_a_scripts_navigation",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Sub, kJudged),
                   request(kJudged, Outcome::AskForFrame)},
                  {{kJudged, Frame::Unknown}}},
        JudgeCase{"submission_report_serves_its_form",
                  {commit(kPage), report(FrameReportKind::Submission, Frame::Sub, kJudged),
                   request(kJudged, Outcome::Use, {.type = NavigationType::Form})},
                  {{kJudged, Frame::Sub}}},
        JudgeCase{"link_report_needs_the_users_gesture",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Sub, kJudged),
                   request(kJudged, Outcome::AskForFrame, {.type = NavigationType::Link})},
                  {{kJudged, Frame::Unknown}}},
        JudgeCase{"report_expires",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Sub, kJudged),
                   wait(NavigationJudge::kReportLife), link(kJudged, Outcome::AskForFrame)},
                  {{kJudged, Frame::Unknown}}},
        JudgeCase{"report_goes_with_its_document",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Sub, kJudged),
                   commit(kOther), link(kJudged, Outcome::AskForFrame)},
                  {{kJudged, Frame::Unknown}}},
        JudgeCase{"report_is_not_for_a_redirect",
                  {commit(kPage), report(FrameReportKind::Link, Frame::Sub, kJudged),
                   redirect(kJudged, Outcome::Ignore, {.type = NavigationType::Link})},
                  {{kJudged, Frame::Top}}},
        JudgeCase{"as_many_reports_as_are_kept_all_count",
                  reports_then_link(NavigationJudge::kReportsKept, Outcome::Ignore),
                  {{kJudged + "0", Frame::Top}}},
        JudgeCase{"one_report_more_drops_the_oldest",
                  reports_then_link(NavigationJudge::kReportsKept + 1, Outcome::AskForFrame),
                  {{kJudged + "0", Frame::Unknown}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The platform's own loads, the program's page on its way, and the
// redirects of both.
INSTANTIATE_TEST_SUITE_P(
    OwnLoads, Judge,
    ::testing::Values(
        JudgeCase{
            "program_load_is_the_top_frames",
            {commit(kPage), load(kJudged, LoadBy::Program), request(kJudged, Outcome::Ignore)},
            {{kJudged, Frame::Top}}},
        JudgeCase{"page_load_carried_out_here_is_not_asked_again",
                  {load(kPage, LoadBy::Page), request(kPage, Outcome::Use),
                   response(kPage, true, Outcome::Use)},
                  {}},
        JudgeCase{"a_later_platform_load_replaces_an_earlier_one",
                  {commit(kPage), load(kJudged, LoadBy::Page), load(kOther, LoadBy::Program),
                   request(kJudged, Outcome::AskForFrame), request(kOther, Outcome::Use)},
                  {{kJudged, Frame::Unknown}, {kOther, Frame::Top}}},
        JudgeCase{"redirect_of_a_handed_over_page_is_refused_before_its_request",
                  {load(kPage, LoadBy::Page), request(kPage, Outcome::Use),
                   redirect(kJudged, Outcome::Ignore)},
                  {{kJudged, Frame::Top}}},
        JudgeCase{
            "redirect_after_a_subframe_load_waits_for_the_response",
            {commit(kPage), request(kForeign + "/frame", Outcome::Use, {.referer = kForeign + "/"}),
             redirect(kJudged, Outcome::DecideAtResponse), response(kJudged, false, Outcome::Use)},
            {{kForeign + "/frame", Frame::Sub}, {kJudged, Frame::Unknown}, {kJudged, Frame::Sub}}},
        JudgeCase{"page_being_replaced_cannot_navigate_until_the_programs_page_answers",
                  {commit(kPackaged), load(kPage, LoadBy::Program), request(kPage, Outcome::Use),
                   request(kOther, Outcome::Ignore), response(kPage, true, Outcome::Use),
                   request(kOther, Outcome::Use)},
                  {{kPage, Frame::Top}, {kOther, Frame::Top}}},
        JudgeCase{"programs_page_on_its_way_elsewhere_stays_awaited",
                  {commit(kPackaged), load(kPage, LoadBy::Program), request(kPage, Outcome::Use),
                   redirect(kPage + "/login", Outcome::Use), request(kOther, Outcome::Ignore),
                   response(kPage + "/login", true, Outcome::Use)},
                  {{kPage, Frame::Top}, {kPage + "/login", Frame::Top}}},
        JudgeCase{"subframes_redirect_cannot_displace_the_programs_page",
                  {commit(kPackaged),
                   request(kForeign + "/frame", Outcome::Use, {.referer = kForeign + "/"}),
                   load(kPage, LoadBy::Program), request(kPage, Outcome::Use),
                   redirect(kForeign + "/moved", Outcome::Ignore, {.referer = kForeign + "/"}),
                   response(kPage, true, Outcome::Use)},
                  {{kForeign + "/frame", Frame::Sub}, {kPage, Frame::Top}}},
        JudgeCase{"failed_programs_page_frees_the_page",
                  {commit(kPackaged), load(kPage, LoadBy::Program), request(kPage, Outcome::Use),
                   load_failed(true), request(kOther, Outcome::Ignore), load_failed(false),
                   request(kOther, Outcome::Use)},
                  {{kPage, Frame::Top}, {kOther, Frame::Top}}},
        JudgeCase{"program_load_over_a_web_page_is_not_awaited",
                  {commit(kPage), load(kOther, LoadBy::Program), request(kOther, Outcome::Use),
                   link(kProduct + "/third", Outcome::Use)},
                  {{kOther, Frame::Top}, {kProduct + "/third", Frame::Unknown}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A top-frame navigation the program allowed goes to the hand-over, once
// it is sure to be the top frame's.
INSTANTIATE_TEST_SUITE_P(
    HandOver, Judge,
    ::testing::Values(
        JudgeCase{
            "packaged_page_leaving_is_handed_over",
            {commit(kPackaged), request(kPage, Outcome::HandOver, {.hand_over_wanted = true})},
            {{kPage, Frame::Top}}},
        JudgeCase{"refused_navigation_is_not_handed_over",
                  {commit(kPackaged),
                   request(kProduct + "/blocked", Outcome::Ignore, {.hand_over_wanted = true})},
                  {{kProduct + "/blocked", Frame::Top}}},
        JudgeCase{"unknown_frame_is_asked_first",
                  {commit(kPage), request(kOther, Outcome::AskForFrame, {.hand_over_wanted = true}),
                   answer(kOther, false, Outcome::HandOver, true)},
                  {{kOther, Frame::Unknown}, {kOther, Frame::Top}}},
        JudgeCase{"hand_over_that_ended_while_the_page_answered_leaves_in_place",
                  {commit(kPage), request(kOther, Outcome::AskForFrame, {.hand_over_wanted = true}),
                   answer(kOther, false, Outcome::Use, false)},
                  {{kOther, Frame::Unknown}, {kOther, Frame::Top}}},
        JudgeCase{"subframe_load_is_never_handed_over",
                  {commit(kPage), request(kOther, Outcome::AskForFrame, {.hand_over_wanted = true}),
                   answer(kOther, true, Outcome::Use, true)},
                  {{kOther, Frame::Unknown}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// What a shell window does when its page fails to load or its web content
// process ends: the boot page's screen for the failure in place of the page,
// and a reload that a page which keeps crashing its process cannot loop on.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "shell.hpp"

namespace ostrel {

// When each window's web content process last ended unexpectedly. One
// mutex guards the map; callers never hold it across a platform call.
class WebProcessEnds {
 public:
  // A page whose process ends again this soon after the last end is taken
  // to crash it, and is not loaded once more by itself.
  static constexpr Clock::duration kRepeatWindow = std::chrono::seconds(30);

  // Records an end at `now` for the window; returns whether the one before
  // came less than kRepeatWindow earlier.
  bool note_end(const std::string& label, Clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> last_end_;
};

// A top-frame load failed. A page the window was never going to show (the
// frame was not known when it was asked for) gets what the policy does with
// it; a page that belongs in the window is replaced by the boot page's
// screen for the failure. Other failures keep the engine's error page.
// Returns whether the engine's error page is to be left out.
bool on_load_failed(const Shell& shell, platform::App& app, const std::string& label,
                    const url::Url& url, const platform::LoadFailure& failure);

// The first unexpected end reloads the page; a second one soon after shows
// the crash screen, so a page that crashes its process does not loop.
void on_web_process_ended(const Shell& shell, platform::App& app, const std::string& label,
                          const std::optional<url::Url>& page);

}  // namespace ostrel

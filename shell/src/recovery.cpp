/*
 * Answers a failed load or an ended web content process by choosing between the engine's error
 * page, a reload and a boot page screen. The screens are reached through navigate_shell_window, so
 * the window moves after the handler has returned, while a reload is requested at once. The time
 * of each label's last end decides between reload and crash screen.
 */
#include "recovery.hpp"

#include "boot_page.hpp"
#include "platform/log.hpp"
#include "routes.hpp"
#include "window_navigation.hpp"

namespace ostrel {

bool WebProcessEnds::note_end(const std::string& label, Clock::time_point now) {
  std::scoped_lock lock(mutex_);
  // An existing entry is left alone here, so it still holds the previous end for the comparison
  // below.
  auto [entry, first] = last_end_.try_emplace(label, now);
  if (first) return false;
  // Measured from the latest end, not the first: ends at 0, 20 and 45 s make both the second and
  // the third a repeat. A gap of exactly 30 s does not count.
  const bool again = now - entry->second < kRepeatWindow;
  entry->second = now;
  return again;
}

bool on_load_failed(const Shell& shell, platform::App& app, const std::string& label,
                    const url::Url& url, const platform::LoadFailure& failure) {
  // The failure screens belong to the boot page, so answering its own failure with one could go
  // round in circles.
  if (is_boot_page(url)) return false;
  std::optional<FailureScreen> screen;
  if (failure.kind == platform::LoadFailureKind::Network) screen = FailureScreen::Offline;
  if (failure.kind == platform::LoadFailureKind::Insecure) screen = FailureScreen::Insecure;
  if (!screen) {
    platform::log::warn(kWindowsLogTarget, "a page failed to load: " + failure.message);
    return false;
  }
  // A refusal has already been acted on inside this call, for example by a browser open, so all
  // that is left is to suppress the engine's error page.
  if (!decide_navigation(shell, app, label, url)) return true;
  platform::log::warn(kWindowsLogTarget, "a page failed to load, showing the " +
                                             std::string(reason_of(*screen)) +
                                             " screen: " + failure.message);
  navigate_shell_window(app, label,
                        failure_screen_url(*screen, url, shell.environment.product_origin));
  return true;
}

void on_web_process_ended(const Shell& shell, platform::App& app, const std::string& label,
                          const std::optional<url::Url>& page) {
  const bool again = shell.process_ends->note_end(label, shell.environment.now());
  platform::Window* window = app.get_window(label);
  // The crash screen's address is built from the page's URL, so without one even a repeated end
  // leads to a reload.
  if (!again || !page) {
    platform::log::warn(kWindowsLogTarget, "the web content process of window " + label +
                                               " ended unexpectedly; reloading the page");
    if (window) {
      if (auto reloaded = window->reload(); !reloaded) {
        platform::log::warn(kWindowsLogTarget,
                            "could not reload a shell window: " + reloaded.error());
      }
    }
    return;
  }
  platform::log::warn(kWindowsLogTarget, "the web content process of window " + label +
                                             " ended again within 30 s; showing the crash screen");
  navigate_shell_window(
      app, label,
      failure_screen_url(FailureScreen::Crashed, *page, shell.environment.product_origin));
}

}  // namespace ostrel

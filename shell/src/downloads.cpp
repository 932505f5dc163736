#include "downloads.hpp"

#include <string>

#include "platform/log.hpp"
#include "routes.hpp"

namespace ostrel {

bool keep_download(const url::Url& product_origin, const std::optional<url::Url>& page) {
  return page && page->origin() == product_origin.origin();
}

void report_download(platform::App& app, std::string_view label,
                     const platform::DownloadOutcome& outcome) {
  const std::string name = outcome.file_name.empty() ? "A download" : outcome.file_name;
  const std::string body = outcome.saved_path
                               ? name + " was saved."
                               : name + " could not be saved: " + outcome.saved_path.error();
  // The service answers later; the application outlives every notification.
  // A click brings the window of the download back on screen.
  app.show_notification(
      outcome.saved_path ? "Download complete" : "Download failed", body,
      platform::bring_forward_on_click(app, std::string(label)), [](platform::Status shown) {
        if (!shown) {
          platform::log::warn(kWindowsLogTarget,
                              "could not show the download notification: " + shown.error());
        }
      });
}

}  // namespace ostrel

#pragma once

// The notification facility: notifications shown by the desktop's
// notification service without the main loop ever waiting for it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::gtk {

class NotificationRecords;

class Notifier {
 public:
  // `app_name` is the name the service is told; `desktop_entry` names the
  // desktop entry it takes the icon and the shown name from.
  Notifier(std::string app_name, std::string desktop_entry);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Starts the facility; before that, every notification fails.
  void enable();
  // platform::App::show_notification; answers and clicks arrive on the main
  // thread while this object lives. `on_click` and `done` are kept, called
  // and let go on the main thread alone.
  void show(std::string_view title, std::string_view body, std::function<void()> on_click,
            std::function<void(Status status)> done);

 private:
  std::string app_name_;
  std::string desktop_entry_;
  bool enabled_ = false;
  // Owned here alone; the notification thread only holds weak handles, so
  // that late answers and clicks find nothing once this object is gone.
  std::shared_ptr<NotificationRecords> records_;
};

}  // namespace platform::gtk

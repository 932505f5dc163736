#pragma once

// How launches reach the running copy: its own command line, one handed
// over by a later copy, or the desktop's Activate or Open call. The first
// runs the program's setup hook; later ones run the single-instance
// callbacks and deliver their deep links.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "gobject.hpp"
#include "platform/app.hpp"

namespace platform::gtk {

class Arrivals {
 public:
  // Listens to `application`'s arrivals for `app`, reading deep links of
  // the manifest's schemes.
  Arrivals(App& app, GtkApplication* application);
  Arrivals(const Arrivals&) = delete;
  Arrivals& operator=(const Arrivals&) = delete;

  // The program's parts: the setup hook, the single-instance callbacks, the
  // deep-link facility and its listener.
  void set_setup(std::function<Status(App&)> setup) { setup_ = std::move(setup); }
  void set_single_instance(const SingleInstance& settings);
  void enable_deep_links() { deep_links_ = true; }
  Result<std::vector<url::Url>> launch_urls() const;
  void on_deep_links(std::function<void(App&, const std::vector<url::Url>&)> listener) {
    deep_link_listener_ = std::move(listener);
  }
  // 1 once the setup hook has failed, else 0.
  int exit_status() const { return exit_status_; }

 private:
  static int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                             Arrivals* self);
  static void on_activate(GApplication* application, Arrivals* self);
  static void on_open(GApplication* application, GFile** files, int count, const char* hint,
                      Arrivals* self);
  // How a launch reached this copy.
  enum class Kind { Launch, Activate, Open };
  void arrive(Kind kind, const std::vector<std::string>& argv, const std::string& cwd,
              std::vector<url::Url> links);

  App& app_;
  GtkApplication* application_;
  std::function<Status(App&)> setup_;
  bool ready_ = false;
  int exit_status_ = 0;
  std::function<void(App&, const std::vector<std::string>&, const std::string&)> on_second_launch_;
  std::function<void(App&)> on_activate_;
  bool deep_links_ = false;
  std::vector<url::Url> launch_urls_;
  std::function<void(App&, const std::vector<url::Url>&)> deep_link_listener_;
  std::vector<SignalGuard> signals_;
};

}  // namespace platform::gtk

// How launches reach the running copy (arrivals.hpp).

#include "arrivals.hpp"

#include <cstdio>
#include <utility>

#include "launch.hpp"

namespace platform::gtk {

Arrivals::Arrivals(App& app, GtkApplication* application) : app_(app), application_(application) {
  signals_.push_back(connect<&Arrivals::on_command_line>(application, "command-line", this));
  signals_.push_back(connect<&Arrivals::on_activate>(application, "activate", this));
  signals_.push_back(connect<&Arrivals::on_open>(application, "open", this));
}

void Arrivals::set_single_instance(const SingleInstance& settings) {
  on_second_launch_ = settings.on_second_launch;
  on_activate_ = settings.on_activate;
}

Result<std::vector<url::Url>> Arrivals::launch_urls() const {
  if (!deep_links_) return fail("the deep-link facility is not enabled");
  return launch_urls_;
}

int Arrivals::on_command_line(GApplication*, GApplicationCommandLine* command_line,
                              Arrivals* self) {
  std::vector<std::string> argv;
  int argc = 0;
  Owned<gchar*, g_strfreev> arguments(
      g_application_command_line_get_arguments(command_line, &argc));
  for (int i = 0; i < argc; ++i) argv.emplace_back(arguments.get()[i]);
  const char* cwd = g_application_command_line_get_cwd(command_line);
  auto links = detail::deep_links_in(self->app_.manifest().deep_link_schemes, argv);
  self->arrive(Kind::Launch, argv, cwd != nullptr ? cwd : "", std::move(links));
  return self->exit_status_;
}

void Arrivals::on_activate(GApplication*, Arrivals* self) {
  self->arrive(Kind::Activate, {}, "", {});
}

void Arrivals::on_open(GApplication*, GFile** files, int count, const char*, Arrivals* self) {
  std::vector<std::string> uris;
  for (int i = 0; i < count; ++i) uris.push_back(GCharPtr(g_file_get_uri(files[i])).str());
  // The links arrive without the program's own name in front.
  uris.insert(uris.begin(), std::string());
  auto links = detail::deep_links_in(self->app_.manifest().deep_link_schemes, uris);
  self->arrive(Kind::Open, {}, "", std::move(links));
}

void Arrivals::arrive(Kind kind, const std::vector<std::string>& argv, const std::string& cwd,
                      std::vector<url::Url> links) {
  if (!ready_) {
    // The first launch: its links are the launch links, and the loop is
    // ready for the program's setup hook, which opens the first windows.
    launch_urls_ = std::move(links);
    ready_ = true;
    // The hold keeps the application alive while the hook runs, whatever it
    // does with windows.
    g_application_hold(G_APPLICATION(application_));
    Status status = setup_ ? setup_(app_) : Status{};
    g_application_release(G_APPLICATION(application_));
    if (!status) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
      std::fflush(stderr);
      exit_status_ = 1;
      g_application_quit(G_APPLICATION(application_));
    }
    return;
  }
  switch (kind) {
    case Kind::Launch:
      // Another copy was started and has handed over: the program's
      // callback runs, then the links among its arguments are delivered,
      // since a launcher that runs the program with a link has no other way
      // to pass it on.
      if (on_second_launch_) on_second_launch_(app_, argv, cwd);
      break;
    case Kind::Activate:
      if (on_activate_) on_activate_(app_);
      break;
    case Kind::Open:
      // The desktop opened links in this copy; no other copy started.
      break;
  }
  if (deep_links_ && !links.empty() && deep_link_listener_) deep_link_listener_(app_, links);
}

}  // namespace platform::gtk

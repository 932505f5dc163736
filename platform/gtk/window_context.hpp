#pragma once

// What a window needs of the application that makes it.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string_view>

#include "platform/app.hpp"

namespace platform::gtk {

class ShellWindow;

// What a window needs of the application that makes it; everything in it
// outlives the window.
struct WindowContext {
  // The command channel's application and handler.
  App& app;
  const CommandHandler& commands;
  GtkApplication* application;
  WebKitWebContext* web_context;
  WebKitNetworkSession* network_session;
  // The manifest's asset scheme word, which the web context serves.
  std::string_view asset_scheme;
  // The window icon, or null.
  GdkTexture* icon;
  // Whether pages are drawn without OpenGL (choose_renderer's answer).
  bool software_gl;
  // Whether the machine has the processors to start a window's web
  // processes side by side (starts_processes_side_by_side).
  bool side_by_side;
  // Runs whenever the window has finished loading a page.
  std::function<void(GtkWidget* window)> page_finished;
  // Runs whenever the history of a window's shown view may have changed.
  std::function<void()> history_changed;
  // Runs when GTK destroys the window; the window object may go then.
  std::function<void(ShellWindow* window)> destroyed;
};

}  // namespace platform::gtk

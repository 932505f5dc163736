// A shell window (window.hpp): its widgets and shown view, and the Window
// requests.

#include "window.hpp"

#include <utility>

#include "accessible_names.hpp"
#include "activation.hpp"
#include "context_menu.hpp"
#include "menu_bar.hpp"
#include "permission_requests.hpp"
#include "platform/assets.hpp"

namespace platform::gtk {

ShellWindow::ShellWindow(const WindowContext& context, WindowSettings settings,
                         const url::Url& initial_url)
    : context_(context), settings_(std::move(settings)) {
  page_ = std::make_unique<PageView>(context_, settings_);
  page_->carry_pages(
      [this] { page_finished(); },
      {.wanted =
           [this](const url::Url& target) { return hand_over_ && hand_over_->wanted(target); },
       .take = [this](const url::Url& target) { hand_over_->take(target); }});

  window_ = GTK_WINDOW(gtk_application_window_new(context_.application));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  // The widget name carries the label so that the window can be told apart
  // in the widget inspector and in tests.
  gtk_widget_set_name(GTK_WIDGET(window_), settings_.label.c_str());
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_default_size(window_, settings_.inner_size.width, settings_.inner_size.height);
  // The find bar sits above the page and takes no room while it is hidden.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  find_bar_ = std::make_unique<FindBar>(GTK_BOX(column), web_view());
  pages_ = new_layout_overlay();
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(pages_));
  if (is_asset_url(context_.asset_scheme, initial_url)) {
    hand_over_ = std::make_unique<HandOver>(
        context_, settings_, pages_, *page_,
        HandOver::Window{
            .shown = [this](std::unique_ptr<PageView> next) { show_page(std::move(next)); },
            .finished = [this] { page_finished(); },
            // The standby view never got ready: the shown view carries out
            // the page's navigation itself, unless the window is closing.
            .in_place =
                [this](const url::Url& target) {
                  end_hand_over();
                  if (usable()) page_->decisions().load(target, NavigationJudge::LoadBy::Page);
                },
            .ended = [this] { end_hand_over(); },
        });
  } else {
    gtk_overlay_set_child(pages_, GTK_WIDGET(web_view()));
  }
  gtk_window_set_child(window_, column);
  printing_ = std::make_unique<PrintFlow>(window_, web_view());
  focus_ = std::make_unique<KeyboardFocus>(window_, web_view(), *find_bar_);
  closing_ = std::make_unique<Closing>(window_, web_view());
  steps_ = std::make_unique<BackForwardZoom>(*page_, context_.history_changed);
  attach_view();
  signals_.push_back(connect<&ShellWindow::on_destroy>(window_, "destroy", this));
  signals_.push_back(connect<&ShellWindow::on_realize>(window_, "realize", this, G_CONNECT_AFTER));

  page_->decisions().load(initial_url, NavigationJudge::LoadBy::Program);
  gtk_window_present(window_);
}

ShellWindow::~ShellWindow() {
  // Disconnect before the widgets go, so no handler reaches a dead object.
  signals_.clear();
  view_rules_.clear();
  steps_.reset();
  closing_.reset();
  focus_.reset();
  printing_.reset();
  find_bar_.reset();
  hand_over_.reset();
  page_.reset();
  if (window_ != nullptr) {
    GtkWindow* window = std::exchange(window_, nullptr);
    gtk_window_destroy(window);
  }
}

void ShellWindow::attach_view() {
  view_rules_.clear();
  view_rules_.push_back(trim_context_menus(web_view()));
  view_rules_.push_back(answer_permission_requests(web_view()));
}

void ShellWindow::show_page(std::unique_ptr<PageView> next) {
  const std::unique_ptr<PageView> shown = std::exchange(page_, std::move(next));
  // Its view is the shown one now; nothing is left to hand over.
  end_hand_over();
  attach_view();
  find_bar_->follow(web_view());
  focus_->follow(web_view());
  printing_->follow(web_view());
  steps_->follow(*page_, shown->view());
  closing_->follow(web_view());
}

void ShellWindow::page_finished() {
  if (context_.page_finished) context_.page_finished(GTK_WIDGET(window_));
}

std::optional<url::Url> ShellWindow::page_url_of(WebKitWebView* view) const {
  if (hand_over_ && view == hand_over_->standby_view()) return hand_over_->standby_page_url();
  return page_url();
}

bool ShellWindow::owns_view(WebKitWebView* view) const {
  return view == web_view() || (hand_over_ && view == hand_over_->standby_view());
}

Status ShellWindow::usable() const {
  if (window_ == nullptr) return fail("window " + settings_.label + " is gone");
  if (closing_->closing()) return fail("window " + settings_.label + " is closing");
  return {};
}

Status ShellWindow::navigate(const url::Url& url) {
  if (Status status = usable(); !status) return status;
  const std::string_view scheme = url.scheme();
  if (!is_page_scheme(scheme) && scheme != context_.asset_scheme) {
    return fail("window " + settings_.label + " cannot load " + std::string(scheme) +
                ": URLs as a page");
  }
  // A page the program asks for wins over whatever the shown page was about
  // to hand over, or about to load itself.
  end_hand_over();
  page_->decisions().load(url, NavigationJudge::LoadBy::Program);
  return {};
}

Status ShellWindow::reload() {
  if (Status status = usable(); !status) return status;
  end_hand_over();
  webkit_web_view_reload(web_view());
  return {};
}

Status ShellWindow::unminimize() {
  if (Status status = usable(); !status) return status;
  gtk_window_unminimize(window_);
  return {};
}

Status ShellWindow::show() {
  if (Status status = usable(); !status) return status;
  gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
  return {};
}

Status ShellWindow::set_focus() {
  if (Status status = usable(); !status) return status;
  note_focus_request(window_);
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(web_view()));
  return {};
}

void ShellWindow::on_realize(GtkWidget* widget, ShellWindow* self) {
  // GTK puts the application's menu bar into the window above the web view
  // when it realises the window, before it is shown: the window is made
  // taller by the bar's height so that the page gets the whole inner size.
  gtk_window_set_default_size(self->window_, self->settings_.inner_size.width,
                              self->settings_.inner_size.height + menu_bar_height(self->window_));
  name_menu_bar(self->window_);
  if (self->hand_over_) self->hand_over_->realized(widget);
  GdkTexture* icon = self->context_.icon;
  if (icon == nullptr) return;
  // GTK only sets icons found in the icon theme by name; the program's icon
  // is compiled in, so it goes to the surface once GTK has realised it.
  GList icons{.data = icon, .next = nullptr, .prev = nullptr};
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(gtk_native_get_surface(GTK_NATIVE(widget))), &icons);
}

void ShellWindow::on_destroy(GtkWidget*, ShellWindow* self) {
  // GTK is destroying the window (closed by the user or the program): the
  // label is free again from now on.
  self->window_ = nullptr;
  if (self->context_.destroyed) self->context_.destroyed(self);
}

}  // namespace platform::gtk

// A window's standby view (standby_view.hpp).

#include "standby_view.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "window_context.hpp"

namespace platform::gtk {
namespace {

constexpr const char* kBlank = "about:blank";

// How long a navigation waits for about:blank before the window loads it
// itself; the standby view's process starts in well under a second.
constexpr std::chrono::seconds kPatience{3};

}  // namespace

StandbyView::StandbyView(const WindowContext& context, const WindowSettings& settings,
                         std::function<void(std::unique_ptr<PageView> view)> show,
                         std::function<void()> finished,
                         std::function<void(const url::Url& target)> give_back)
    : show_(std::move(show)),
      finished_(std::move(finished)),
      give_back_(std::move(give_back)),
      page_(std::make_unique<PageView>(context, settings)) {}

void StandbyView::start() {
  if (blank_loaded_ || ready_) return;
  // Nothing of the window hears of this load: the view carries no pages
  // yet, so no decision, no load report and no handler sees about:blank.
  blank_loaded_.emplace(
      connect<&StandbyView::on_blank_loaded>(page_->view(), "load-changed", this));
  // The navigation that waits is carried out all the same when the process
  // ends: loading it starts another process.
  page_->before_pages_when_process_ends([this] { blank_done(); });
  webkit_web_view_load_uri(page_->view(), kBlank);
}

void StandbyView::on_blank_loaded(WebKitWebView*, WebKitLoadEvent event, StandbyView* self) {
  if (event == WEBKIT_LOAD_FINISHED) self->blank_done();
}

void StandbyView::blank_done() {
  ready_ = true;
  blank_loaded_.reset();
  page_->before_pages_when_process_ends({});
  patience_ = SourceGuard();
  if (waiting_) carry_out(*std::exchange(waiting_, std::nullopt));
}

void StandbyView::take(const url::Url& target) {
  taken_ = true;
  // A process that is on its way is sooner ready than the one the page
  // would start by leaving in place: the navigation waits for it.
  if (ready_) {
    carry_out(target);
  } else {
    waiting_ = target;
    patience_ = after(kPatience, [this] {
      // The window loads the page itself; this object may go meanwhile.
      const auto give_back = std::move(give_back_);
      const url::Url target = *std::exchange(waiting_, std::nullopt);
      give_back(target);
    });
  }
}

void StandbyView::carry_out(const url::Url& target) {
  WebKitWebView* view = page_->view();
  // From its first navigation on, the view is the window's: the program's
  // policy and load reports apply, and its first entry stays unreachable.
  page_->carry_pages(finished_);
  page_->decisions().keep_out_of_history();
  committed_.emplace(connect<&StandbyView::on_load_changed>(view, "load-changed", this));
  // The entry about:blank leaves in the view's history is kept out of
  // reach (keep_out_of_history): a replacing navigation from the page would
  // avoid it, but reports its start under about:blank.
  page_->decisions().load(target, NavigationJudge::LoadBy::Page);
}

void StandbyView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, StandbyView* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->committed_.reset();
  // Kept here, since the window may let this object go when it has the view.
  const auto show = std::move(self->show_);
  show(std::move(self->page_));
}

}  // namespace platform::gtk

// The notification facility (notifier.hpp): libnotify on a thread of its
// own.
//
// libnotify talks to org.freedesktop.Notifications with blocking D-Bus calls
// whose timeout is 25 seconds, and keeps global state without locks. All of
// libnotify therefore runs on one thread with its own main context: a
// service that does not answer holds up that thread, never the window, and
// libnotify's state is only ever touched from there. The main thread waits
// for each answer with a timer of its own and gives up after a couple of
// seconds.
//
// The body is read as markup by services that advertise `body-markup` (most
// do), so there it is escaped and shows as the caller wrote it; services
// without it get the text unchanged. Which kind the service is, is asked once
// per owner of the service's bus name. The summary is plain text for every
// service and is never escaped.

#include "notifier.hpp"

#include <libnotify/notify.h>

#include <atomic>
#include <deque>
#include <optional>
#include <thread>

#include "activation.hpp"
#include "platform/log.hpp"
#include "sources.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::notifications";
constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr std::chrono::milliseconds kAnswerWait{2000};
// Shown notifications are kept so that a click can still reach them; the
// oldest are let go past this many, for services that never report closing.
constexpr std::size_t kKeptNotifications = 32;

// Who decided a notification's fate first: the main thread, when it stopped
// waiting (the caller heard "not shown"), or the notification thread, when
// the service had shown it (the caller will hear "shown").
enum class Fate { Open, Abandoned, Shown };

struct Job {
  std::string title;
  std::string body;
  std::string desktop_entry;
  // A job abandoned before it reaches the service is dropped; one whose
  // service answers after the caller was told it was not shown is closed,
  // so that what the caller heard stays true.
  std::shared_ptr<std::atomic<Fate>> fate;
  // Both run on the notification thread.
  std::function<void(Status)> finished;
  // Given the activation token that came with the click, or "".
  std::function<void(std::string)> clicked;
};

class NotificationThread {
 public:
  // The thread lives as long as the process: a call stuck in the service
  // cannot be cancelled, so nothing may wait for it to end.
  static NotificationThread& start(const std::string& app_name) {
    static NotificationThread* thread = new NotificationThread(app_name);
    return *thread;
  }

  void submit(Job job) {
    // Always queued on the thread's context, never run by the caller, even
    // when the notification thread has not taken its context yet.
    when_idle([this, job = std::make_shared<Job>(std::move(job))] { show(*job); },
              G_PRIORITY_DEFAULT_IDLE, context_.get());
  }

 private:
  explicit NotificationThread(std::string app_name) : context_(g_main_context_new()) {
    std::thread([this, name = std::move(app_name)] { run(name); }).detach();
  }

  void run(const std::string& app_name) {
    // Pushed before libnotify makes its D-Bus proxy, so the service's
    // signals (a click, a close) are delivered on this thread too.
    g_main_context_push_thread_default(context_.get());
    // It only fails for an empty name; showing then fails with its own
    // error, which the caller hears.
    if (!notify_init(app_name.c_str())) {
      log::warn(kLogTarget, "the notification library did not start for " + log::quoted(app_name));
    }
    // A new owner of the service's name may read the body differently.
    g_bus_watch_name(G_BUS_TYPE_SESSION, kServiceName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                     typed_callback<&NotificationThread::on_owner>(),
                     typed_callback<&NotificationThread::on_no_owner>(), this, nullptr);
    Owned<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(context_.get(), FALSE));
    g_main_loop_run(loop.get());
  }

  static void on_owner(GDBusConnection*, const char*, const char*, NotificationThread* self) {
    self->body_markup_.reset();
  }
  static void on_no_owner(GDBusConnection*, const char*, NotificationThread* self) {
    self->body_markup_.reset();
  }

  // Whether the service reads the body as markup; a service that cannot be
  // asked is asked again next time.
  bool body_markup() {
    if (body_markup_) return *body_markup_;
    GList* capabilities = notify_get_server_caps();
    if (capabilities == nullptr) return false;
    bool markup = false;
    for (GList* item = capabilities; item != nullptr; item = item->next) {
      if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(capabilities, g_free);
    body_markup_ = markup;
    return markup;
  }

  void show(Job& job) {
    if (job.fate->load() == Fate::Abandoned) return;
    const std::string body = !job.body.empty() && body_markup()
                                 ? GCharPtr(g_markup_escape_text(job.body.c_str(), -1)).str()
                                 : job.body;
    auto notification = adopt(
        notify_notification_new(job.title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr));
    // The server takes the icon and the name it shows from the desktop entry.
    notify_notification_set_hint(notification.get(), "desktop-entry",
                                 g_variant_new_string(job.desktop_entry.c_str()));
    // "default" is the action a click on the notification itself invokes.
    using Clicked = std::function<void(std::string)>;
    notify_notification_add_action(
        notification.get(), "default", "Open", typed_callback<&NotificationThread::on_clicked>(),
        new Clicked(std::move(job.clicked)), typed_callback<&callbacks::delete_data<Clicked>>());
    GErrorPtr error;
    if (!notify_notification_show(notification.get(), error.out())) {
      job.finished(fail(error.message()));
      return;
    }
    Fate open = Fate::Open;
    if (!job.fate->compare_exchange_strong(open, Fate::Shown)) {
      GErrorPtr close_error;
      if (!notify_notification_close(notification.get(), close_error.out())) {
        log::warn(kLogTarget, "a notification shown after its caller stopped waiting stays open: " +
                                  log::quoted(close_error.message()));
      }
      return;
    }
    shown_.push_back(std::move(notification));
    if (shown_.size() > kKeptNotifications) shown_.pop_front();
    job.finished({});
  }

  // The token the service got for the click is only readable here.
  static void on_clicked(NotifyNotification* notification, char*,
                         std::function<void(std::string)>* clicked) {
    const char* token = notify_notification_get_activation_token(notification);
    (*clicked)(token != nullptr ? token : "");
  }

  Owned<GMainContext, g_main_context_unref> context_;
  // Touched on the notification thread only.
  std::deque<GObjectPtr<NotifyNotification>> shown_;
  std::optional<bool> body_markup_;
};

}  // namespace

Notifier::Notifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

void Notifier::enable() {
  enabled_ = true;
  NotificationThread::start(app_name_);
}

void Notifier::show(std::string_view title, std::string_view body, std::function<void()> on_click,
                    std::function<void(Status status)> done) {
  if (!enabled_) {
    when_idle(alive_,
              [done = std::move(done)] { done(fail("the notification facility is not enabled")); });
    return;
  }
  // Whichever comes first on the main thread, the service's answer or the
  // timer, answers the caller; the other finds nothing left to do.
  struct Wait {
    std::function<void(Status)> done;
    SourceGuard timer;
    std::shared_ptr<std::atomic<Fate>> fate = std::make_shared<std::atomic<Fate>>(Fate::Open);
  };
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  auto finish = [wait](Status status) {
    if (!wait->done) return;
    wait->timer = {};
    std::exchange(wait->done, nullptr)(std::move(status));
  };
  wait->timer = after(kAnswerWait, [wait, finish] {
    // A notification the service has just shown is answered as shown: its
    // answer is already on the way to this thread.
    Fate open = Fate::Open;
    if (!wait->fate->compare_exchange_strong(open, Fate::Abandoned)) return;
    finish(fail("the notification service did not answer within " +
                std::to_string(kAnswerWait.count() / 1000) + " seconds"));
  });

  std::weak_ptr<void> alive = alive_;
  NotificationThread::start(app_name_).submit(
      {.title = std::string(title),
       .body = std::string(body),
       .desktop_entry = desktop_entry_,
       .fate = wait->fate,
       .finished = [alive, finish](
                       Status status) { when_idle(alive, [finish, status] { finish(status); }); },
       .clicked =
           [alive, on_click = std::move(on_click)](std::string token) {
             if (!on_click) return;
             // The window the click brings forward is raised with the
             // click's token.
             when_idle(alive, [on_click, token = std::move(token)] {
               use_activation_token(token);
               on_click();
             });
           }});
}

}  // namespace platform::gtk

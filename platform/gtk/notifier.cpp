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
// What the caller hands over (the answer's callback, the click handler) may
// hold anything of the main thread's, so it never leaves the main thread:
// it stays in the main thread's records, and the notification thread only
// carries the number that names it there.
//
// The body is read as markup by services that advertise `body-markup` (most
// do), so there it is escaped and shows as the caller wrote it; services
// without it get the text unchanged. Which kind the service is, is asked once
// per owner of the service's bus name. The summary is plain text for every
// service and is never escaped.

#include "notifier.hpp"

#include <libnotify/notify.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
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
// the service had answered (the caller will hear that answer: shown, or the
// service's error).
enum class Fate { Open, Abandoned, Answered };
using SharedFate = std::shared_ptr<std::atomic<Fate>>;

}  // namespace

// The main thread's records of the notifications in flight: each one's
// answer callback, click handler and wait, until the notification thread
// has let the notification go.
class NotificationRecords {
 public:
  // Records a notification and starts its wait; returns its number.
  std::uint64_t add(std::function<void()> on_click, std::function<void(Status)> done,
                    SharedFate fate) {
    const std::uint64_t id = ++last_id_;
    Record& record = records_[id];
    record.on_click = std::move(on_click);
    record.done = std::move(done);
    record.timer = after(kAnswerWait, [this, id, fate = std::move(fate)] {
      // An answer of the service that has just come is on its way to this
      // thread, and is what the caller hears.
      Fate open = Fate::Open;
      if (!fate->compare_exchange_strong(open, Fate::Abandoned)) return;
      answer(id, fail("the notification service did not answer within " +
                      std::to_string(kAnswerWait.count() / 1000) + " seconds"));
    });
    return id;
  }

  // Whichever comes first, the service's answer or the end of the wait,
  // answers the caller; the other finds nothing left to do.
  void answer(std::uint64_t id, Status status) {
    auto found = records_.find(id);
    if (found == records_.end() || !found->second.done) return;
    auto done = std::exchange(found->second.done, nullptr);
    found->second.timer = {};
    forget_if_over(found);
    done(std::move(status));
  }

  // The window the click brings forward is raised with the click's token.
  // GTK spends a token on the next window it presents, so one that no
  // window took (the window is gone) is dropped before an unrelated window
  // comes forward with it.
  void click(std::uint64_t id, const std::string& token) {
    auto found = records_.find(id);
    if (found == records_.end() || !found->second.on_click) return;
    // A copy runs: the handler may let this record go (a nested main loop
    // delivers the notification's release), and the kept one with it.
    const std::function<void()> on_click = found->second.on_click;
    use_activation_token(token);
    on_click();
    use_activation_token({});
  }

  // The notification thread has let the notification go: no click comes
  // any more.
  void release(std::uint64_t id) {
    auto found = records_.find(id);
    if (found == records_.end()) return;
    found->second.released = true;
    forget_if_over(found);
  }

 private:
  struct Record {
    std::function<void()> on_click;
    std::function<void(Status)> done;
    SourceGuard timer;
    bool released = false;
  };

  void forget_if_over(std::map<std::uint64_t, Record>::iterator record) {
    if (record->second.released && !record->second.done) records_.erase(record);
  }

  std::map<std::uint64_t, Record> records_;
  std::uint64_t last_id_ = 0;
};

namespace {

// The notification thread's handle on one notification's record: it hands
// the answer and the clicks to the main thread, and tells it when the
// notification is let go. It holds nothing of the main thread's own.
class Ticket {
 public:
  Ticket(std::weak_ptr<NotificationRecords> records, std::uint64_t id)
      : records_(std::move(records)), id_(id) {}
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() {
    post([](NotificationRecords& records, std::uint64_t id) { records.release(id); });
  }

  void answer(Status status) const {
    post([status = std::move(status)](NotificationRecords& records, std::uint64_t id) {
      records.answer(id, status);
    });
  }
  void click(std::string token) const {
    post([token = std::move(token)](NotificationRecords& records, std::uint64_t id) {
      records.click(id, token);
    });
  }

 private:
  template <class F>
  void post(F task) const {
    when_idle([records = records_, id = id_, task = std::move(task)] {
      if (auto owner = records.lock()) task(*owner, id);
    });
  }

  std::weak_ptr<NotificationRecords> records_;
  std::uint64_t id_;
};

struct Job {
  std::string title;
  std::string body;
  std::string desktop_entry;
  // A job abandoned before it reaches the service is dropped; one whose
  // service answers after the caller was told it was not shown is closed,
  // so that what the caller heard stays true.
  SharedFate fate;
  std::unique_ptr<Ticket> ticket;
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
    // The notification keeps the ticket, and lets it go with itself.
    const Ticket& ticket = *job.ticket;
    notify_notification_add_action(
        notification.get(), "default", "Open", typed_callback<&NotificationThread::on_clicked>(),
        job.ticket.release(), typed_callback<&callbacks::delete_data<Ticket>>());
    GErrorPtr error;
    const bool shown = notify_notification_show(notification.get(), error.out());
    Fate open = Fate::Open;
    if (!job.fate->compare_exchange_strong(open, Fate::Answered)) {
      if (!shown) return;
      GErrorPtr close_error;
      if (!notify_notification_close(notification.get(), close_error.out())) {
        log::warn(kLogTarget, "a notification shown after its caller stopped waiting stays open: " +
                                  log::quoted(close_error.message()));
      }
      return;
    }
    if (!shown) {
      ticket.answer(fail(error.message()));
      return;
    }
    ticket.answer({});
    shown_.push_back(std::move(notification));
    if (shown_.size() > kKeptNotifications) shown_.pop_front();
  }

  // The token the service got for the click is only readable here.
  static void on_clicked(NotifyNotification* notification, char*, Ticket* ticket) {
    const char* token = notify_notification_get_activation_token(notification);
    ticket->click(token != nullptr ? token : "");
  }

  Owned<GMainContext, g_main_context_unref> context_;
  // Touched on the notification thread only.
  std::deque<GObjectPtr<NotifyNotification>> shown_;
  std::optional<bool> body_markup_;
};

}  // namespace

Notifier::Notifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      records_(std::make_shared<NotificationRecords>()) {}

Notifier::~Notifier() = default;

void Notifier::enable() {
  enabled_ = true;
  NotificationThread::start(app_name_);
}

void Notifier::show(std::string_view title, std::string_view body, std::function<void()> on_click,
                    std::function<void(Status status)> done) {
  if (!enabled_) {
    when_idle(std::weak_ptr<void>(records_),
              [done = std::move(done)] { done(fail("the notification facility is not enabled")); });
    return;
  }
  auto fate = std::make_shared<std::atomic<Fate>>(Fate::Open);
  const std::uint64_t id = records_->add(std::move(on_click), std::move(done), fate);
  NotificationThread::start(app_name_).submit({.title = std::string(title),
                                               .body = std::string(body),
                                               .desktop_entry = desktop_entry_,
                                               .fate = std::move(fate),
                                               .ticket = std::make_unique<Ticket>(records_, id)});
}

}  // namespace platform::gtk

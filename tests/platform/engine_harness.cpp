/*
 * Gives the engine tests scriptable loopback servers, windows whose callbacks write into one
 * process-wide record, and waits that let both make progress. The tests run inside the
 * application's setup hook, on the main loop, so server replies, page loads and script results
 * arrive only while wait_until iterates it. A typical test sets a page, opens a window on it,
 * waits for a condition and then reads the record. The application pointer in env() must be set
 * before windows are opened or looked up.
 */
#include "engine_harness.hpp"

#include "application.hpp"

#include <algorithm>
#include <memory>

namespace engine {

// Built on the first call and kept until the process exits, so window callbacks can hold a
// reference to its record.
Environment& env() {
  static Environment environment;
  return environment;
}

// With no path given, the one handler receives every request. It gets `this` as its data, so the
// server must stay at its address while it listens.
LoopbackServer::LoopbackServer(GTlsCertificate* certificate)
    : server_(soup_server_new("tls-certificate", certificate, nullptr)) {
  soup_server_add_handler(server_, nullptr, serve, this, nullptr);
  GError* error = nullptr;
  const auto options = static_cast<SoupServerListenOptions>(
      SOUP_SERVER_LISTEN_IPV4_ONLY | (certificate != nullptr ? SOUP_SERVER_LISTEN_HTTPS : 0));
  // Port 0 lets the system pick a free port, so several servers can run side by side; the chosen
  // port is read back below. g_error aborts the program when listening fails.
  if (!soup_server_listen_local(server_, 0, options, &error)) {
    g_error("cannot listen on loopback: %s", error->message);
  }
  GSList* uris = soup_server_get_uris(server_);
  origin_ = std::string(certificate != nullptr ? "https" : "http") +
            "://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LoopbackServer::~LoopbackServer() {
  release();
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void LoopbackServer::release() {
  held_paths_.clear();
  // held_ is emptied before the first message resumes, so the loop walks a list that nothing else
  // changes. Each unref matches the g_object_ref in serve().
  for (SoupServerMessage* message : std::exchange(held_, {})) {
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
}

int LoopbackServer::requests_for(const std::string& path) const {
  return static_cast<int>(std::ranges::count(requests_, path));
}

void LoopbackServer::serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                           gpointer self_ptr) {
  auto* self = static_cast<LoopbackServer*>(self_ptr);
  self->requests_.emplace_back(path);
  // A redirect wins over a page set for the same path. This branch and the 404 below return early,
  // so hold() affects only paths answered with a page.
  if (auto to = self->redirects_.find(path); to != self->redirects_.end()) {
    soup_server_message_set_redirect(message, 302, to->second.c_str());
    return;
  }
  auto it = self->pages_.find(path);
  if (it == self->pages_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  soup_server_message_set_status(message, 200, nullptr);
  // The body is copied, so a test may replace the page while this answer is held; the held answer
  // keeps the old text.
  soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                   it->second.data(), it->second.size());
  if (self->held_paths_.contains(path)) {
    soup_server_message_pause(message);
    self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
  }
}

bool replace_notify_method(const char* code) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // AddMethod takes the interface, the method name, its input and output signatures and the code.
  // The call blocks until the mock answers; an error reply gives false.
  GVariant* added = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.DBus.Mock", "AddMethod",
      g_variant_new("(sssss)", "org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "u",
                    code),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  if (added == nullptr) return false;
  g_variant_unref(added);
  return true;
}

// Tests `done` once before touching the loop, so a condition that already holds returns at once,
// then again after each iteration. A condition that is never true makes this a pause that still
// serves events.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // A short timer wakes the loop so that the deadline is noticed even when
  // nothing else happens.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

platform::Window* open_window(const std::string& label, const std::string& url,
                              const std::string& initialization_script) {
  Record& record = env().record;
  platform::WindowSettings settings{
      .label = label,
      .title = "Engine test " + label,
      .url = url,
      .inner_size = {640, 480},
      .min_inner_size = platform::Size{320, 240},
      .initialization_script = initialization_script,
      .handlers = {
          .on_navigation =
              [&record](const platform::NavigationRequest& request) {
                record.navigations.emplace_back(request.url.href());
                // Judged by frame: waits to know it, loads in a subframe
                // only.
                if (request.url.href().find("judged") != std::string_view::npos) {
                  // One URL can be listed twice: first as Unknown, which postpones the verdict to
                  // the response, then as Top or Sub.
                  record.frames.emplace_back(request.url.href(), request.frame);
                  switch (request.frame) {
                    case platform::Frame::Unknown:
                      return platform::NavigationVerdict::DecideOnResponse;
                    case platform::Frame::Top:
                      return platform::NavigationVerdict::Refuse;
                    case platform::Frame::Sub:
                      return platform::NavigationVerdict::Allow;
                  }
                }
                return request.url.href().find("blocked") == std::string_view::npos
                           ? platform::NavigationVerdict::Allow
                           : platform::NavigationVerdict::Refuse;
              },
          .on_new_window =
              [&record](const platform::NavigationRequest& request) {
                record.new_windows.emplace_back(request.url.href());
              },
          .on_page_load =
              [&record](std::string_view window, const url::Url& page,
                        platform::PageLoadEvent event) {
                record.loads.push_back({std::string(window), std::string(page.href()), event});
              },
          .on_load_failed =
              [&record](const url::Url& page, const platform::LoadFailure& failure) {
                record.load_failures.push_back({std::string(page.href()), failure.kind});
                return true;
              },
          .on_web_process_ended = {},
          // Downloads are kept from every page but one whose path says
          // otherwise.
          .on_download =
              [&record](const std::optional<url::Url>& page) {
                record.download_pages.emplace_back(page ? page->href() : "");
                return page && page->pathname().find("refuse") == std::string_view::npos;
              },
          .on_download_finished =
              [&record](const platform::DownloadOutcome& outcome) {
                record.downloads.push_back(outcome);
              },
      },
  };
  auto window = env().app->create_window(std::move(settings));
  return window ? *window : nullptr;
}

GtkWindow* gtk_window_of(const std::string& label) {
  auto* application = GTK_APPLICATION(g_application_get_default());
  for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
    if (label == gtk_widget_get_name(GTK_WIDGET(item->data))) return GTK_WINDOW(item->data);
  }
  return nullptr;
}

WebKitWebView* view_of(const std::string& label) {
  auto* window = dynamic_cast<platform::gtk::ShellWindow*>(env().app->get_window(label));
  return window != nullptr ? window->web_view() : nullptr;
}

void close_all_windows() {
  auto* application = GTK_APPLICATION(g_application_get_default());
  // Destroying a window takes it off the application's list, so the list is fetched afresh each
  // time instead of being walked.
  while (GList* windows = gtk_application_get_windows(application)) {
    gtk_window_destroy(GTK_WINDOW(windows->data));
  }
  // Keeps the loop running for 50 ms, so that work left over from the closed windows gets a chance
  // to run.
  wait_until([] { return false; }, std::chrono::milliseconds(50));
}

bool wait_for_load(const std::string& label, const std::string& url) {
  // Only loads recorded from here on count: with 3 already seen, the search starts at index 3. An
  // index is kept, not an iterator, because new entries may reallocate the vector.
  const std::size_t seen = env().record.loads.size();
  return wait_until([&] {
    const auto& loads = env().record.loads;
    return std::any_of(
        loads.begin() + static_cast<std::ptrdiff_t>(seen), loads.end(), [&](const PageLoad& load) {
          return load.label == label && load.event == platform::PageLoadEvent::Finished &&
                 (url.empty() || load.url == url);
        });
  });
}

nlohmann::json run_js(const std::string& label, const std::string& body) {
  return run_js_in(view_of(label), body);
}

nlohmann::json run_js_in(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    nlohmann::json value;
  };
  // Shared with the callback, which may come after a timed-out wait.
  auto outcome = std::make_shared<Outcome>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the heap-allocated shared_ptr passed as data, so the callback's share of the
        // outcome is dropped when it returns.
        std::unique_ptr<std::shared_ptr<Outcome>> out(static_cast<std::shared_ptr<Outcome>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          (*out)->value = {{"script_error", error != nullptr ? error->message : "?"}};
          g_clear_error(&error);
        } else {
          // A result without a JSON form, such as undefined, becomes JSON null. Parsing with
          // exceptions off keeps a C++ exception from crossing the C callback.
          char* json = jsc_value_to_json(value, 0);
          (*out)->value =
              json != nullptr ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
          g_free(json);
          g_object_unref(value);
        }
        (*out)->done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  wait_until([&] { return outcome->done; });
  // After a timeout this is JSON null, just as for a script that returns nothing.
  return outcome->value;
}

}  // namespace engine

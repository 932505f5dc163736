// Engine tests of what the backend reports when a top-frame load fails.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine_harness.hpp"
#include "gobject.hpp"

namespace {

using engine::env;
using platform::LoadFailureKind;

// The record outlives each case, so failures are cleared first; otherwise front() and size() below
// could see those of an earlier case. Closing the windows afterwards lets every case use the label
// "loads".
class LoadFailures : public ::testing::Test {
 protected:
  void SetUp() override { env().record.load_failures.clear(); }
  void TearDown() override { engine::close_all_windows(); }
};

// A self-signed certificate for 127.0.0.1, made for this run.
platform::gtk::GObjectPtr<GTlsCertificate> self_signed_certificate() {
  const auto folder = env().root / "tls";
  std::filesystem::create_directories(folder);
  const std::string key = folder / "key.pem";
  const std::string cert = folder / "cert.pem";
  // The certificate names the address that the server's origin uses, so the host matches and only
  // the self-signed issuer is left to object to.
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
      "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "'";
  int status = -1;
  platform::gtk::GErrorPtr error;
  char* output = nullptr;
  char* errors = nullptr;
  // No shell runs here: GLib splits the command itself and honours the single quotes around the
  // paths.
  const bool ran =
      g_spawn_command_line_sync(command.c_str(), &output, &errors, &status, error.out());
  const platform::gtk::GCharPtr owned_output(output);
  const platform::gtk::GCharPtr owned_errors(errors);
  if (!ran || status != 0) {
    // ADD_FAILURE, unlike ASSERT, can be used in a function that returns a value; the caller stops
    // on the empty pointer.
    ADD_FAILURE() << "openssl failed: " << error.message() << " " << owned_errors.str();
    return {};
  }
  auto made = platform::gtk::adopt(
      g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), error.out()));
  if (!made) ADD_FAILURE() << "cannot load the certificate: " << error.message();
  return made;
}

TEST_F(LoadFailures, UntrustedCertificateStopsBeforeAnyRequest) {
  auto certificate = self_signed_certificate();
  ASSERT_TRUE(certificate);
  engine::LoopbackServer server(certificate.get());
  server.page("/secret", "<!doctype html><p>secret</p>");
  const std::string url = server.origin() + "/secret";
  ASSERT_NE(engine::open_window("loads", url), nullptr);
  ASSERT_TRUE(engine::wait_until([] { return !env().record.load_failures.empty(); }));
  EXPECT_EQ(env().record.load_failures.front().url, url);
  EXPECT_EQ(env().record.load_failures.front().kind, LoadFailureKind::Insecure);
  // Give a bypass, had there been one, the time to send its request.
  engine::wait_until([] { return false; }, std::chrono::seconds(2));
  // The server records a path when its handler runs, which comes after the TLS handshake, so zero
  // means that no request for the page got through.
  EXPECT_EQ(server.requests_for("/secret"), 0);
  // Still one: the failure was neither repeated nor followed by another during the two seconds.
  EXPECT_EQ(env().record.load_failures.size(), 1u);
}

TEST_F(LoadFailures, RefusedConnectionIsANetworkFailure) {
  std::string origin;
  {
    // A port that was just free again: nothing listens there now.
    engine::LoopbackServer gone;
    // Copied out before the server goes; its destructor disconnects it at the end of this block.
    origin = gone.origin();
  }
  ASSERT_NE(engine::open_window("loads", origin + "/dashboard"), nullptr);
  ASSERT_TRUE(engine::wait_until([] { return !env().record.load_failures.empty(); }));
  ASSERT_EQ(env().record.load_failures.size(), 1u);
  EXPECT_EQ(env().record.load_failures.front().url, origin + "/dashboard");
  EXPECT_EQ(env().record.load_failures.front().kind, LoadFailureKind::Network);
}

TEST_F(LoadFailures, ErrorStatusesAndRefusedNavigationsAreNotFailures) {
  ASSERT_NE(engine::open_window("loads", env().product->origin() + "/no-such-page"), nullptr);
  WebKitWebView* view = engine::view_of("loads");
  // A 404 answer still completes as a load, so Finished is expected. The details streamed after
  // the assertion are evaluated only when it fails.
  ASSERT_TRUE(engine::wait_for_load("loads"))
      << "the server had " << env().product->requests_for("/no-such-page")
      << " requests for the page; the view is at "
      << (webkit_web_view_get_uri(view) != nullptr ? webkit_web_view_get_uri(view) : "nothing")
      << (webkit_web_view_is_loading(view) ? ", loading" : ", not loading") << ", progress "
      << webkit_web_view_get_estimated_load_progress(view) << ", its web process "
      << (webkit_web_view_get_is_web_process_responsive(view) ? "answering" : "not answering");
  EXPECT_EQ(webkit_web_view_get_uri(view), env().product->origin() + "/no-such-page");
  // The program refuses this one; the page stays and nothing failed.
  webkit_web_view_load_uri(view, (env().product->origin() + "/blocked").c_str());
  // The absence of a failure has no event to wait for, so the loop runs for a full second before
  // the check. It is "blocked" in the URL that makes open_window's navigation handler refuse.
  engine::wait_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_TRUE(env().record.load_failures.empty());
}

}  // namespace

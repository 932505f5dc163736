// What every window's web view shares (web_context.hpp).

#include "web_context.hpp"

#include <vector>

#include "browsing.hpp"

namespace platform::gtk {

GObjectPtr<WebKitWebContext> make_web_context() {
  auto context = adopt(webkit_web_context_new());
  // Spell checking in text fields follows the user's languages.
  webkit_web_context_set_spell_checking_enabled(context.get(), TRUE);
  std::vector<std::string> locales;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    locales.emplace_back(*name);
  }
  const std::vector<std::string> languages = detail::spell_checking_languages(locales);
  if (languages.empty()) return context;
  std::vector<const char*> language_names;
  for (const std::string& language : languages) language_names.push_back(language.c_str());
  language_names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context.get(), language_names.data());
  return context;
}

GObjectPtr<WebKitNetworkSession> make_network_session(const std::string& bundle_id,
                                                      ThirdPartyCookies third_party_cookies) {
  const GCharPtr data(g_build_filename(g_get_user_data_dir(), bundle_id.c_str(), nullptr));
  const GCharPtr cache(g_build_filename(g_get_user_cache_dir(), bundle_id.c_str(), nullptr));
  auto session = adopt(webkit_network_session_new(data.get(), cache.get()));
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session.get());
  // A session alone keeps cookies in memory. The SQLite store keeps only
  // cookies with an expiry, so session cookies still end with the process.
  const GCharPtr cookie_file(g_build_filename(data.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookies,
                                          third_party_cookies == ThirdPartyCookies::Accept
                                              ? WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS
                                              : WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  return session;
}

}  // namespace platform::gtk

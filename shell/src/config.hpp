// Settings fixed when the shell is built: the product's name, the hosts the
// navigation policy names, the manifest. Nothing here is read at run time
// from a file, the environment or the command line; the origins are in
// environment.hpp.
#pragma once

#include <array>
#include <string_view>

#include "ostrel/shell_kind.hpp"
#include "platform/manifest.hpp"

namespace ostrel {

inline constexpr std::string_view kProductName = "Ostrel Directory";

// kShellKind comes from the manifest, the word's one home.

// Hosts that a shell window may show in place, reached over https only: the
// product host first, then the identity provider's frontend, the account
// portal, the two hosted payment pages and the bot challenge.
inline constexpr std::array<std::string_view, 5> kServiceHosts = {
    "auth.ostrel.com",    "accounts.ostrel.com",       "checkout.stripe.com",
    "billing.stripe.com", "challenges.cloudflare.com",
};

// Identity providers whose sign-in pages refuse to run inside an embedded web
// view; the window shows the sign-in help screen for them instead.
inline constexpr std::array<std::string_view, 3> kBrowserOnlySignInHosts = {
    "accounts.google.com",
    "appleid.apple.com",
    "login.microsoftonline.com",
};
// GitHub counts only on its sign-in paths.
inline constexpr std::string_view kGitHubHost = "github.com";
inline constexpr std::string_view kGitHubSignInPathPrefix = "/login";

// Generated at build time from the shell's manifest file.
const platform::Manifest& app_manifest();

// Stops the process with `fact` when a property that every correct build has
// turns out to be false. Such a failure is a defect of the build, not of the
// input, so there is nothing to recover.
[[noreturn]] void verified_fact_failed(std::string_view fact);

}  // namespace ostrel

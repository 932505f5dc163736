// The native bridge: the script that gives product pages
// window.__OSTREL_NATIVE__, and the two commands behind it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "shell.hpp"

namespace ostrel {

inline constexpr int kBridgeVersion = 1;
inline constexpr std::size_t kTitleLimit = 120;
inline constexpr std::size_t kBodyLimit = 400;

// The bridge script as compiled in, with its two placeholders still in it.
// Generated from bridge.js.
std::string_view bridge_script_template();

// The bridge script for a window: `origin` (an origin's ASCII serialisation)
// and `platform_word` written in as JSON string literals.
std::string fill_bridge_script(std::string_view origin, std::string_view platform_word);

// The bridge script for the product origin and this build's platform.
std::string bridge_script(const url::Url& product_origin);

// Trims White_Space from both ends of `text` and checks what is left: at
// most `limit` code points, and no control character other than line feed.
// Returns the trimmed copy, or an error that begins with `field`.
std::expected<std::string, std::string> check_text(std::string_view text, std::size_t limit,
                                                   std::string_view field);

// What a page asks to be shown. An absent or null body is no body.
struct NotifyRequest {
  std::string title;
  std::optional<std::string> body;
};

// Reads a request object strictly: only `title` (a string) and `body` (a
// string or null), `title` required. The positional form, an array, is
// refused. A key given twice is seen by the platform's reader before this.
std::expected<NotifyRequest, std::string> decode_notify_request(const nlohmann::json& value);

// The program's command handler: native_notify and native_info, nothing else.
std::optional<platform::CommandAnswer> handle_command(const Shell& shell, platform::App& app,
                                                      const platform::CommandCall& call);

}  // namespace ostrel

/*
 * Answers the commands pages send to the shell and fills in the script that gives them the bridge.
 * handle_command picks the command by name: native_info answers at once, while native_notify
 * decodes and checks its request, asks the rate limiter for a slot and then answers later, once
 * the platform reports on the notification. Refusals for bad input are errors, but a rate-limited
 * call is a normal answer with `shown` false.
 */
#include "bridge.hpp"

#include <utility>
#include <vector>

#include "config.hpp"
#include "platform/script.hpp"
#include "platform/system.hpp"
#include "rate_limit.hpp"

namespace ostrel {
namespace {

// The quotes are part of the placeholder, so the whole string literal in the template is replaced,
// not just the text inside it.
constexpr std::string_view kOriginPlaceholder = "\"__OSTREL_ORIGIN__\"";
constexpr std::string_view kPlatformPlaceholder = "\"__OSTREL_PLATFORM__\"";

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Newline is let through so that a text may have several lines. Tab and carriage return count as
// control characters.
bool is_control(char32_t c) { return (c < 0x20 && c != 0x0A) || (c >= 0x7F && c <= 0x9F); }

// The offset lets check_text count in characters but cut the original text in bytes.
struct CodePoint {
  char32_t value;
  std::size_t offset;  // of its first byte
};

// The code points of UTF-8 text. Texts come from the JSON reader, which
// accepts only valid UTF-8; a stray byte would count as one character.
std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length, and the mask below keeps its payload bits. For the
    // bytes C3 A9 the length is 2, C3 & 1F leaves 3, and adding the six bits of A9 gives E9, the
    // letter é.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
    std::size_t used = 1;
    for (; used < length && i + used < text.size(); ++used) {
      const auto next = static_cast<unsigned char>(text[i + used]);
      if ((next & 0xC0) != 0x80) break;
      value = (value << 6) | (next & 0x3F);
    }
    if (used != length) {
      value = 0xFFFD;
      // Stepping over a single byte keeps the loop moving and lets decoding resume at the very
      // next one.
      used = 1;
    }
    points.push_back({value, i});
    i += used;
  }
  return points;
}

platform::CommandResult error(std::string message) {
  return std::unexpected(nlohmann::ordered_json(std::move(message)));
}

// Both keys are present in either case; `reason` is null when the notification was shown.
nlohmann::ordered_json outcome(bool shown) {
  nlohmann::ordered_json record;
  record["shown"] = shown;
  record["reason"] = shown ? nlohmann::ordered_json(nullptr) : "rate-limited";
  return record;
}

platform::CommandAnswer native_notify(const Shell& shell, platform::App& app,
                                      const platform::CommandCall& call) {
  auto request = platform::decode_argument<NotifyRequest>(call, "request", decode_notify_request);
  if (!request) return error(request.error());
  auto title = check_text(request->title, kTitleLimit, "title");
  if (!title) return error(title.error());
  // check_text accepts an empty result, so a title made of nothing but spaces is caught here. An
  // empty body is allowed.
  if (title->empty()) return error("title is required");
  std::string body;
  if (request->body) {
    auto checked = check_text(*request->body, kBodyLimit, "body");
    if (!checked) return error(checked.error());
    body = *std::move(checked);
  }

  // Every check is behind us, so a refused call never costs a slot; the
  // slot is taken before showing, so a failed show still counts.
  if (!shell.notify_limiter->admit(shell.environment.now())) {
    return platform::CommandResult(outcome(false));
  }

  // The system's answer takes a round trip to the notification service; the
  // page hears when it is there, and the window never waits for it.
  return platform::DeferredResult([&app, title = *std::move(title), body = std::move(body),
                                   window = call.window_label](platform::Respond respond) {
    // A click brings the asking window back on screen.
    app.show_notification(title, body, platform::bring_forward_on_click(app, window),
                          [respond = std::move(respond)](platform::Status shown) {
                            if (!shown) {
                              respond(error("notification could not be shown: " + shown.error()));
                            } else {
                              respond(outcome(true));
                            }
                          });
  });
}

nlohmann::ordered_json native_info(const platform::App& app) {
  nlohmann::ordered_json info;
  info["shell"] = kShellKind;
  info["bridgeVersion"] = kBridgeVersion;
  info["appVersion"] = app.manifest().version;
  info["platform"] = platform::kPlatformWord;
  return info;
}

}  // namespace

std::string fill_bridge_script(std::string_view origin, std::string_view platform_word) {
  return platform::fill_script(bridge_script_template(), {{kOriginPlaceholder, origin},
                                                          {kPlatformPlaceholder, platform_word}});
}

std::string bridge_script(const url::Url& product_origin) {
  return fill_bridge_script(product_origin.origin().serialize(), platform::kPlatformWord);
}

// Returns the text without white space at its ends, or an error naming the field. Trimming comes
// first, so outer spaces don't count towards the limit and a tab at either end is dropped, while a
// tab in the middle is refused.
std::expected<std::string, std::string> check_text(std::string_view text, std::size_t limit,
                                                   std::string_view field) {
  const std::vector<CodePoint> points = code_points(text);
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && is_white_space(points[first].value)) ++first;
  while (last > first && is_white_space(points[last - 1].value)) --last;
  // The limit counts code points, not bytes. For "  hi " first is 2 and last is 4, so the length
  // is 2 and bytes 2 to 4 are returned.
  if (last - first > limit) {
    return std::unexpected(std::string(field) + " must be at most " + std::to_string(limit) +
                           " characters");
  }
  for (std::size_t i = first; i < last; ++i) {
    if (is_control(points[i].value)) {
      return std::unexpected(std::string(field) + " must not contain control characters");
    }
  }
  if (first == last) return std::string();
  const std::size_t begin = points[first].offset;
  // When nothing was trimmed at the end there is no following code point to take an offset from,
  // so the text's own length is used.
  const std::size_t end = last < points.size() ? points[last].offset : text.size();
  return std::string(text.substr(begin, end - begin));
}

// Strict on purpose-built input: unknown fields and wrong types are refused with a message for the
// caller.
std::expected<NotifyRequest, std::string> decode_notify_request(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(std::string("invalid type: ") + value.type_name() +
                           ", expected an object with `title` and an optional `body`");
  }
  NotifyRequest request;
  bool has_title = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "title") {
      if (!member.is_string()) {
        return std::unexpected(std::string("invalid type for `title`: ") + member.type_name() +
                               ", expected a string");
      }
      request.title = member.get<std::string>();
      has_title = true;
    } else if (key == "body") {
      // A null body means the same as no body, whereas a null title is refused as the wrong type.
      if (member.is_null()) continue;
      if (!member.is_string()) {
        return std::unexpected(std::string("invalid type for `body`: ") + member.type_name() +
                               ", expected a string or null");
      }
      request.body = member.get<std::string>();
    } else {
      return std::unexpected("unknown field `" + key + "`, expected `title` or `body`");
    }
  }
  // Checked after the loop, so an unknown field or a badly typed body is reported before a missing
  // title.
  if (!has_title) return std::unexpected(std::string("missing field `title`"));
  return request;
}

std::optional<platform::CommandAnswer> handle_command(const Shell& shell, platform::App& app,
                                                      const platform::CommandCall& call) {
  if (call.name == "native_notify") return native_notify(shell, app, call);
  if (call.name == "native_info") return platform::CommandResult(native_info(app));
  // An unknown name gives nullopt rather than an error, which leaves the answer to the caller.
  return std::nullopt;
}

}  // namespace ostrel

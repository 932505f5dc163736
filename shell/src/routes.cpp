/*
 * Maps each window kind to its fixed texts and turns a product path into a URL confined to the
 * product origin.
 */
#include "routes.hpp"

namespace ostrel {

std::string_view window_label(WindowKind kind) {
  // The label is also the key under which pending routes and process ends are kept.
  return kind == WindowKind::Directory ? "main" : "dashboard";
}

std::string_view window_title(WindowKind kind) {
  return kind == WindowKind::Directory ? "Ostrel Directory" : "Ostrel Directory Dashboard";
}

std::string_view window_kind_name(WindowKind kind) {
  return kind == WindowKind::Directory ? "Directory" : "Dashboard";
}

std::expected<url::Url, std::string> app_url(const url::Url& product_origin,
                                             std::string_view path) {
  auto resolved = url::Url::parse(path, &product_origin);
  if (!resolved) return std::unexpected("invalid app path: " + resolved.error());
  // A full URL parses without error because the base is then ignored, so only this comparison
  // keeps it out.
  if (resolved->origin() != product_origin.origin()) {
    return std::unexpected("invalid app path: the path leaves the product origin");
  }
  return resolved;
}

}  // namespace ostrel

/*
 * Works out browsing answers from plain arguments alone: nothing here keeps state between calls,
 * and what depends on the file system or the page is left to the caller's `taken` callback or to
 * JavaScript returned as text. Zoom steps scan a fixed table, while file names and languages are
 * plain string work. The frame question is only composed here: the shared frame-choosing functions
 * are spliced into a larger script, whose result exists once a page runs it.
 */
#include "browsing.hpp"

#include <algorithm>
#include <array>

#include "platform/script.hpp"

namespace platform::detail {
namespace {

// Must stay in ascending order: one scan takes the first larger level, the reverse scan the first
// smaller one.
constexpr std::array<double, 13> kZoomLevels{0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                             1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from the engine may differ from the rung in the last bits.
constexpr double kZoomTolerance = 0.001;

}  // namespace

double next_zoom_level(double current, ZoomStep step) {
  if (step == ZoomStep::In) {
    for (double level : kZoomLevels) {
      // Without the tolerance, a level read back as 1.0999999 would step In to 1.1, no visible
      // change; with it the answer is 1.25.
      if (level > current + kZoomTolerance) return level;
    }
    // A level already beyond the ladder is kept: In from 4.0 gives 4.0, not a drop to 3.0.
    return std::max(current, kZoomLevels.back());
  }
  for (auto level = kZoomLevels.rbegin(); level != kZoomLevels.rend(); ++level) {
    if (*level < current - kZoomTolerance) return *level;
  }
  return std::min(current, kZoomLevels.front());
}

std::string unique_file_name(std::string_view suggested,
                             const std::function<bool(const std::string& name)>& taken) {
  std::string name(suggested);
  // The engine already keeps only the last path part; a separator or a name
  // that means the folder itself must still never reach the file system.
  std::ranges::replace(name, '/', '_');
  // Runs after the replacement, which turns "../x" into the harmless ".._x" but leaves a bare ".."
  // as it is.
  if (name.empty() || name == "." || name == "..") name = "download";
  if (!taken(name)) return name;
  // The number goes before the extension ("fleet (1).tar.gz" for a
  // compressed archive), and a leading dot (a hidden file) is no extension.
  std::size_t dot = name.rfind('.');
  // In "fleet.tar.gz" the match is at 5 and no dot follows from 10 on, so the extension is
  // ".tar.gz". "a.tar.b.c" has a later dot and keeps ".c".
  if (const std::size_t tar = name.rfind(".tar.");
      tar != std::string::npos && tar != 0 && name.find('.', tar + 5) == std::string::npos) {
    dot = tar;
  }
  // A dot at position 0 does not count, so ".profile" becomes ".profile (1)".
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  // There is no upper limit: the loop ends only when `taken` answers false, so the callback must
  // do so eventually.
  for (unsigned number = 1;; ++number) {
    std::string candidate = stem + " (" + std::to_string(number) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& locale : locale_names) {
    std::string language = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the cut, so "C.UTF-8" is dropped as well as "C".
    if (language.empty() || language == "C" || language == "POSIX") continue;
    // The first occurrence keeps its place, preserving preference: "de_DE.UTF-8", "de_DE", "de"
    // give "de_DE", "de".
    if (std::ranges::find(languages, language) == languages.end()) {
      languages.push_back(std::move(language));
    }
  }
  return languages;
}

std::string_view frame_choice_functions() {
  return R"JS(
  // The frame named `name` in the frame tree under `from`, or null. Child
  // frames' names, their parents and their counts are readable across
  // origins.
  function named(from, name) {
    try {
      const child = from[name];
      if (child != null && child !== from && child.parent === from) return child;
    } catch (error) {}
    for (let i = 0; i < from.length; i++) {
      const found = named(from[i], name);
      if (found !== null) return found;
    }
    return null;
  }
  // The frame that a link or form of `view`'s document targeting `target`
  // loads into, or null where it opens a new window.
  function chosen(view, target) {
    switch (target.toLowerCase()) {
      case "": case "_self": return view;
      case "_top": return view.top;
      case "_parent": return view.parent;
      case "_blank": return null;
    }
    return view.name === target ? view : named(view.top, target);
  }
  // The target a link or form names: its own `attribute`, else the base's.
  function targetOf(element, attribute) {
    if (element.hasAttribute(attribute)) return element.getAttribute(attribute);
    const base = element.ownerDocument.querySelector("base[target]");
    return base === null ? "" : base.getAttribute("target");
  }
)JS";
}

// The script is one expression that yields a boolean. It compares `url` with the absolute
// addresses the DOM reports, so a relative `url` would not match. The search descends through
// contentDocument, which is null for a cross-origin frame, so such a frame is judged by its source
// address alone.
std::string frame_holder_script(std::string_view url, NavigationSource source) {
  const std::string script = R"JS((function (url, sources) {
  "use strict";)JS" + std::string(frame_choice_functions()) +
                             R"JS(
  function bare(address) { return String(address).split("#")[0]; }
  function path(address) { return bare(address).split("?")[0]; }
  // Whether a link or form of `document` to the URL loads into a subframe
  // (a form's query is its fields, so only its path is compared).
  function targets(document) {
    if (sources === "") return false;
    var view = document.defaultView;
    var elements = document.querySelectorAll(sources);
    for (var i = 0; i < elements.length; i++) {
      var element = elements[i];
      var form = element.localName === "form";
      var same = form ? path(element.action) === path(url) : bare(element.href) === bare(url);
      if (!same) continue;
      var frame = chosen(view, targetOf(element, "target"));
      if (frame !== null && frame !== view.top) return true;
    }
    return false;
  }
  function holds(document) {
    if (targets(document)) return true;
    var frames = document.querySelectorAll("iframe, frame, object, embed");
    for (var i = 0; i < frames.length; i++) {
      var frame = frames[i];
      var source = frame.localName === "object" ? frame.data : frame.src;
      if (bare(source) === bare(url)) return true;
      if (frame.contentDocument && holds(frame.contentDocument)) return true;
    }
    return false;
  }
  return holds(document);
})(__URL__, __SOURCES__))JS";
  // The source picks which elements `targets` examines; for Script it examines none, leaving the
  // frames' own addresses to decide.
  return fill_script(script,
                     {{"__URL__", url},
                      {"__SOURCES__", source == NavigationSource::Link   ? "a[href], area[href]"
                                      : source == NavigationSource::Form ? "form"
                                                                         : ""}});
}

}  // namespace platform::detail

#pragma once

// Rules of a web view's everyday browsing features that do not depend on the
// toolkit: zoom steps, the names downloads are saved under, the languages
// spell checking uses and the question that tells a subframe's navigation
// from the top frame's.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

enum class ZoomStep { In, Out };

// The zoom level one step from `current`, on the same ladder of levels that
// desktop browsers use, so that In then Out comes back to where it started.
// A level between two rungs moves to the next rung in that direction; the
// ends of the ladder stay where they are.
double next_zoom_level(double current, ZoomStep step);

// The file name a download is saved under in a folder: the suggested name,
// or the first of "name (1).ext", "name (2).ext" … that `taken` says is
// free. A name that could leave the folder or name nothing becomes
// "download".
std::string unique_file_name(std::string_view suggested,
                             const std::function<bool(const std::string& name)>& taken);

// Spell-checking languages from the user's locale names in order of
// preference ("de_DE.UTF-8", "de_DE", "de", "C"): each locale once, without
// its encoding or modifier, and never the C or POSIX locale.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names);

// A script for the top document that answers whether a navigation to `url`
// loads into one of its frames: true when a frame element of the document,
// or of a same-origin document inside it, names that URL as its source. A
// script of the top document that sets its own location finds no such
// element. For a navigation that a link or a form started, also true when
// such an element of those documents to that URL targets a subframe: the
// engine names no frame for a navigation into an existing one. Fragments
// are not compared, nor a form's query.
enum class NavigationSource { Script, Link, Form };
// The script functions that choose the frame a link's or form's target
// picks, as the HTML standard's rules for choosing a navigable do:
// named(from, name), chosen(view, target), targetOf(element, attribute).
std::string_view frame_choice_functions();
std::string frame_holder_script(std::string_view url, NavigationSource source);

}  // namespace platform::detail

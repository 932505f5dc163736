#pragma once

// Script templates: a script compiled into the program with placeholders
// that are filled in when it is installed in a page. The shell's scripts and
// the platform's own are filled the same way.

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// One placeholder of a template, written exactly as it stands in the script
// (quotes included where the template quotes it), and the text it stands for.
struct ScriptValue {
  std::string_view placeholder;
  std::string_view text;
};

// `script` with the first occurrence of each placeholder replaced by its text
// as a JSON string literal, so that whatever the text holds it stays one
// string in the script; bytes that are not UTF-8 become U+FFFD. Every
// placeholder is looked for in the template itself, never in a text filled
// in before it, and one the template lacks leaves it unchanged.
std::string fill_script(std::string_view script, std::initializer_list<ScriptValue> values);

}  // namespace platform

#pragma once

// The process's arguments, read by the backend itself, and handed to GLib in
// the form it takes.

#include <string>
#include <vector>

namespace platform::gtk {

// The process's own arguments, as the kernel recorded them, so that the
// program need not pass argc/argv through its entry.
std::vector<std::string> process_arguments();

// Takes the switch that the session bus's service file starts the program
// with (when the desktop activates it to open links or show itself) out of
// `argv`; true when it was there.
bool take_service_switch(std::vector<std::string>& argv);

// GLib wants a NULL-terminated char* array that outlives the call.
class ArgvView {
 public:
  explicit ArgvView(const std::vector<std::string>& argv);
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<char*> pointers_;
};

}  // namespace platform::gtk

// The process's arguments (arguments.hpp).

#include "arguments.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

namespace platform::gtk {

// Splits the kernel's NUL-separated record of the command line into strings, removes the service
// switch from such a list, and lends a list to C as a pointer array. Empty arguments survive the
// split: "a\0\0b\0" gives "a", "" and "b". If the record cannot be read, the list is empty.
std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    argv.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

bool take_service_switch(std::vector<std::string>& argv) {
  constexpr std::string_view kServiceSwitch = "--gapplication-service";
  const auto found = std::ranges::find(argv, kServiceSwitch);
  if (found == argv.end()) return false;
  // Only the first occurrence goes; a repeat stays in argv.
  argv.erase(found);
  return true;
}

ArgvView::ArgvView(const std::vector<std::string>& argv) {
  // The pointers borrow the strings' storage, so argv must outlive this view unchanged.
  for (const std::string& arg : argv) pointers_.push_back(const_cast<char*>(arg.c_str()));
  pointers_.push_back(nullptr);
}

}  // namespace platform::gtk

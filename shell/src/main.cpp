// The program's entry: answers --version and --help on its own, and otherwise
// runs the assembled shell.
#include <cstdio>
#include <string_view>
#include <vector>

#include "assembly.hpp"
#include "command_line.hpp"
#include "config.hpp"

int main(int argc, char** argv) {
  // Answered before anything starts, so neither opens a window nor reaches
  // a running copy of the program.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const auto answer = ostrel::command_line_answer(args, ostrel::app_manifest())) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  ostrel::run();
}

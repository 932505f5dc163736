/*
 * Looks for the first argument that is exactly one of the two options and builds the whole answer
 * as a single string. Nothing is printed here: the caller writes the text out and exits, or starts
 * the shell when the result is empty.
 */
#include "command_line.hpp"

#include <algorithm>

#include "assembly.hpp"

namespace ostrel {

std::optional<std::string> command_line_answer(std::span<const std::string_view> args,
                                               const platform::Manifest& manifest) {
  // The whole argument must match, so `--help=x` is passed over; for `x --help --version` the help
  // text wins.
  const auto option = std::ranges::find_if(
      args, [](std::string_view arg) { return arg == "--version" || arg == "--help"; });
  if (option == args.end()) return std::nullopt;
  // Both answers use this line: alone for --version, below the usage lines for --help.
  const std::string version = manifest.product_name + " " + manifest.version + "\n";
  if (*option == "--version") return version;
  const std::string program(kExecutableName);
  return "Usage: " + program + " [ostrel:LINK...]\n" + "       " + program +
         " --help | --version\n\n" + version +
         "The desktop application of the Ostrel Directory web product: carrier records by\n"
         "USDOT number, the carrier dashboard and links into the TMS.\n\n"
         "Links of the ostrel: scheme may be passed as arguments; when a copy is already\n"
         "running, this one hands its arguments over to it and ends.\n\n"
         "Log file: " +
         platform::log::file_path(manifest.bundle_id, log_settings()).string() + "\n\n" +
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n";
}

}  // namespace ostrel

/*
 * Sorts OpenGL renderers into software or hardware by name alone.
 */
#include "rendering.hpp"

#include <array>

namespace platform::detail {

bool is_software_renderer(std::string_view renderer) {
  constexpr std::array<std::string_view, 3> kSoftware = {"llvmpipe", "softpipe", "SwiftShader"};
  for (std::string_view name : kSoftware) {
    // The search is case-sensitive and matches anywhere, so "llvmpipe (LLVM 15)" counts but "LLVM"
    // alone does not.
    if (renderer.find(name) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace platform::detail

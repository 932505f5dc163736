// The software-renderer test decides whether windows give up OpenGL, so a
// real GPU named wrongly would lose it.

#include <gtest/gtest.h>

#include "rendering.hpp"

namespace {

using platform::detail::is_software_renderer;

TEST(SoftwareRenderer, TellsProcessorRasterisersFromGpus) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
      // Mesa's AMD driver names the LLVM it compiles shaders with.
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (NVIDIA GeForce GTX 1080)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
  }
}

}  // namespace

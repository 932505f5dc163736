// How windows and pages draw: with OpenGL on a real GPU, without it where
// the only OpenGL rasterises on the processor (as under Xvfb); a renderer the
// user chose with GSK_RENDERER before the program started stays.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "application.hpp"
#include "engine_harness.hpp"

namespace {

using engine::env;

bool software_gl() { return static_cast<platform::gtk::GtkShellApp*>(env().app)->software_gl(); }

// GSK_RENDERER as the process was started with it: /proc keeps the
// environment the program was given, whatever the program set later.
std::optional<std::string> renderer_set_by_user() {
  std::ifstream file("/proc/self/environ", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string key = "GSK_RENDERER=";
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (all.compare(start, key.size(), key) == 0) {
      return all.substr(start + key.size(), end - start - key.size());
    }
    start = end + 1;
  }
  return std::nullopt;
}

TEST(Rendering, WindowsDrawWithCairoOnlyOnSoftwareOpenGlUnlessTheUserChose) {
  ASSERT_NE(engine::open_window("drawn", env().product->origin() + "/"), nullptr);
  ASSERT_TRUE(engine::wait_for_load("drawn"));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(engine::gtk_window_of("drawn")));
  ASSERT_NE(renderer, nullptr);
  const std::string drawn = G_OBJECT_TYPE_NAME(renderer);
  if (const auto chosen = renderer_set_by_user()) {
    EXPECT_EQ(*chosen, "gl") << "this test knows the GL renderer's name only";
    EXPECT_EQ(drawn, "GskGLRenderer");
  } else if (software_gl()) {
    EXPECT_EQ(drawn, "GskCairoRenderer");
  } else {
    EXPECT_NE(drawn, "GskCairoRenderer");
  }
  engine::close_all_windows();
}

TEST(Rendering, PagesAreDrawnWithoutOpenGlOnlyOnSoftwareOpenGl) {
  ASSERT_NE(engine::open_window("painted", env().product->origin() + "/"), nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(engine::view_of("painted"));
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings) ==
                WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
            software_gl());
  engine::close_all_windows();
}

}  // namespace

// How windows and pages draw: with OpenGL on a real GPU; without it where the
// only OpenGL is a software rasteriser (llvmpipe on a machine without a GPU
// driver, or under Xvfb), which costs more time and memory than it saves.

#include "renderer.hpp"

#include <epoxy/gl.h>

#include <string>

#include "gobject.hpp"
#include "platform/log.hpp"
#include "rendering.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::rendering";

// The display's OpenGL renderer name, or nothing when the display has no
// OpenGL at all (GTK then draws with cairo by itself).
std::string gl_renderer(GdkDisplay* display) {
  GErrorPtr error;
  const GObjectPtr<GdkGLContext> context =
      adopt(gdk_display_create_gl_context(display, error.out()));
  if (!context || !gdk_gl_context_realize(context.get(), error.out())) {
    log::info(kLogTarget,
              "no OpenGL for the display, GTK draws without it: " + log::quoted(error.message()));
    return {};
  }
  gdk_gl_context_make_current(context.get());
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string renderer = name != nullptr ? name : "";
  gdk_gl_context_clear_current();
  return renderer;
}

// Has GTK draw the display's windows with `renderer` (a GSK_RENDERER name),
// where this GTK is known to take it; answers whether it is. GTK takes a
// renderer name from the display's "gsk-renderer" data before it reads
// GSK_RENDERER: private, but read by every GTK this program is built for,
// 4.8 to 4.18, and asked of the GTK that is running, not the one built
// against. It can go once GTK has a public call that chooses a display's or
// a window's renderer; up to 4.18 the environment is the only public way,
// and it may no longer change here (other threads run by now).
bool set_display_renderer(GdkDisplay* display, const char* renderer) {
  constexpr guint kFirstMinor = 8;
  constexpr guint kLastMinor = 18;
  const guint minor = gtk_get_minor_version();
  if (gtk_get_major_version() != 4 || minor < kFirstMinor || minor > kLastMinor) return false;
  g_object_set_data(G_OBJECT(display), "gsk-renderer", const_cast<char*>(renderer));
  return true;
}

}  // namespace

bool choose_renderer() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  if (!detail::is_software_renderer(gl_renderer(display))) return false;
  // A renderer the user set in GSK_RENDERER stays. The choice is the
  // display's, where GTK looks first when it makes a window's renderer (its
  // inspector chooses the same way), not the environment's: other threads
  // run by now, and the programs this one starts keep the user's choice.
  if (g_getenv("GSK_RENDERER") == nullptr && !set_display_renderer(display, "cairo")) {
    log::info(kLogTarget, "GTK " + std::to_string(gtk_get_major_version()) + "." +
                              std::to_string(gtk_get_minor_version()) +
                              " is not known to take a display's renderer: windows draw as it "
                              "chooses");
  }
  return true;
}

void choose_page_rendering(WebKitSettings* settings, bool software_gl) {
  // Composited through software OpenGL, every page pays for a GL context and
  // its buffers in the web process and a copy through GL in this one; drawn
  // on the processor it paints sooner and smaller.
  if (software_gl) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace platform::gtk

// The renderer choice: GTK's GL renderer on a real GPU, cairo where the only
// OpenGL is a software rasteriser.

#include "performance.hpp"

#include <epoxy/gl.h>

#include <string>

#include "gobject.hpp"
#include "rendering.hpp"

namespace platform::gtk {
namespace {

bool g_software_gl = false;

// The display's OpenGL renderer name, or nothing when the display has no
// OpenGL at all (GTK then draws with cairo by itself).
std::string gl_renderer(GdkDisplay* display) {
  GErrorPtr error;
  const GObjectPtr<GdkGLContext> context =
      adopt(gdk_display_create_gl_context(display, error.out()));
  if (!context || !gdk_gl_context_realize(context.get(), error.out())) return {};
  gdk_gl_context_make_current(context.get());
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string renderer = name != nullptr ? name : "";
  gdk_gl_context_clear_current();
  return renderer;
}

}  // namespace

void tune_performance() {
  choose_renderer();
  // A single-site program keeps the engine's back/forward and memory caches
  // at a document browser's size, not a web browser's: the web browser's
  // model also keeps every web process a window has left (the boot page's,
  // after it hands over to the product) alive in case it is needed again.
  webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                     WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

void choose_renderer() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  const std::string renderer = gl_renderer(display);
  g_software_gl = detail::is_software_renderer(renderer);
  if (!g_software_gl) return;
  // GTK reads GSK_RENDERER when it makes the first window's renderer, which
  // is still to come. Without overwriting, a renderer the user set stays.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
}

bool software_gl() { return g_software_gl; }

}  // namespace platform::gtk

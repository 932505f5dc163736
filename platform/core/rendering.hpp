#pragma once

// How the program reads the machine's OpenGL when it chooses how to draw.

#include <string_view>

namespace platform::detail {

// True when an OpenGL renderer name (GL_RENDERER) is one that rasterises on
// the processor: Mesa's llvmpipe and softpipe, and SwiftShader. Drawing
// through such a renderer costs more memory and time than drawing without
// OpenGL. A real GPU's name may mention LLVM (Mesa's AMD drivers compile
// with it) and still counts as hardware.
bool is_software_renderer(std::string_view renderer);

}  // namespace platform::detail

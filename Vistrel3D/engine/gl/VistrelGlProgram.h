#pragma once

// Program building and error draining shared by the frame encoder's passes. Call with a GL
// context current.

#include <epoxy/gl.h>

#include <string>

namespace vistrel::gl {

// The program of the two stages; 0 when one fails to compile or they fail to link.
GLuint linkProgram(const std::string& vertex, const std::string& fragment);

// A stage with one more definition after its #version line (see VT_DEVICE_PASS and VT_FLOOR_OPEN
// in LaunchShaders.cpp).
std::string variant(const std::string& source, const std::string& definition);

// Forgets pending GL errors, so the next glGetError reports only what follows.
void drainErrors();

}  // namespace vistrel::gl

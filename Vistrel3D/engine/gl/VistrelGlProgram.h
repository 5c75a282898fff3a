#pragma once

// Program building, depth states and error draining shared by the frame encoder's passes. Call with
// a GL context current.

#include <epoxy/gl.h>

#include <string>

namespace vistrel::gl {

// Depth test and write as a pass sets them.
struct DepthState {
    GLenum compare;
    GLboolean write;
    void apply() const {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(compare);
        glDepthMask(write);
    }
};
inline constexpr DepthState kDepthState{GL_LEQUAL, GL_TRUE};
inline constexpr DepthState kDepthNoWriteState{GL_LEQUAL, GL_FALSE};

// The program of the two stages; 0 when one fails to compile or they fail to link.
GLuint linkProgram(const std::string& vertex, const std::string& fragment);

// A stage with one more definition after its #version line (see VT_DEVICE_PASS and VT_FLOOR_OPEN
// in LaunchShaders.cpp).
std::string variant(const std::string& source, const std::string& definition);

// Forgets pending GL errors, so the next glGetError reports only what follows.
void drainErrors();

}  // namespace vistrel::gl

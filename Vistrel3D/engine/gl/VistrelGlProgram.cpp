/*
 * Turns shader text into linked programs, with 0 standing for failure at either stage, and offers
 * two small helpers for source variants and pending errors.
 */
#include "engine/gl/VistrelGlProgram.h"

namespace vistrel::gl {
namespace {

GLuint compileStage(GLenum kind, const std::string& text) {
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GLuint linkProgram(const std::string& vertex, const std::string& fragment) {
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertex);
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment);
    // Both stages are compiled before this test, so when one fails the other still has to be
    // deleted.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; they go when the program does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// GLSL wants #version before anything else, so "#version 450\nA" with "B 1" becomes "#version
// 450\n#define B 1\nA".
std::string variant(const std::string& source, const std::string& definition) {
    const std::string define = "#define " + definition + "\n";
    const std::size_t lineEnd = source.find('\n');
    if (source.rfind("#version", 0) != 0 || lineEnd == std::string::npos) return define + source;
    return source.substr(0, lineEnd + 1) + define + source.substr(lineEnd + 1);
}

// The limit of 16 keeps this finite where glGetError never comes back with GL_NO_ERROR.
void drainErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace vistrel::gl

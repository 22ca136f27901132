/*
 * Builds one linked GL program from two shader sources, and on a failed step deletes the GL
 * objects made so far and returns 0 with the driver's log in the message. A GL context must be
 * current and GLEW initialised.
 */
#include "client/window/gl_program.h"

#include <GL/glew.h>

namespace vantrel::client::window {

namespace {

GLuint Compile(GLenum kind, const char* header, const char* source, std::string_view what, std::string& error) {
    GLuint s = glCreateShader(kind);
    // GL joins the strings in order, so a #version line has to come from the header. The null
    // lengths argument means both must be null-terminated.
    const char* parts[] = {header, source};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string(what) + " does not compile: " + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

unsigned BuildGlProgram(const char* header, const char* vertexSource, const char* fragmentSource,
                        std::string_view what, std::string& error) {
    GLuint vs = Compile(GL_VERTEX_SHADER, header, vertexSource, what, error);
    if (!vs) return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, header, fragmentSource, what, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only flagged here and go when the program does, so this one cleanup
    // serves both link outcomes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string(what) + " does not link: " + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace vantrel::client::window

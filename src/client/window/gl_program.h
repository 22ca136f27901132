#pragma once

#include <string>
#include <string_view>

namespace vantrel::client::window {

/// Compiles a vertex and a fragment shader, each from `header` followed by its source, and links
/// them into a program. Returns the program, or 0 with `error` saying which step failed and the
/// driver's log; `what` names the program in that message ("HUD shader", "shader").
unsigned BuildGlProgram(const char* header, const char* vertexSource, const char* fragmentSource,
                        std::string_view what, std::string& error);

}  // namespace vantrel::client::window

#pragma once
// Facts about this build of the game that the screens show or compare.

#include <string>

namespace vantrel::app {

/// The application's version text, a plain decimal number (compared with the title's newest
/// published version).
std::string ApplicationVersion();

}  // namespace vantrel::app

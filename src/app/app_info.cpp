/*
 * Supplies the version text as a literal fixed at build time.
 */
#include "app/app_info.h"

namespace vantrel::app {

std::string ApplicationVersion() { return "1.0"; }

}  // namespace vantrel::app

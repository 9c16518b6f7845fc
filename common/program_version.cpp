/*
 * Joins the program's name and the BREVIO_PROGRAM_VERSION macro with a space.
 */
#include "common/options.h"

namespace brevio::cli {

std::string VersionLine(const char* program) {
  return std::string(program) + " " + BREVIO_PROGRAM_VERSION;
}

}  // namespace brevio::cli

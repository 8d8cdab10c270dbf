#include "cli/cli_common.h"

namespace cli {
void AddProjectCommands(CLI::App&) {}
}  // namespace cli

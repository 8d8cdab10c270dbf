#include "cli/cli_common.h"

namespace cli {
void AddPassportCommands(CLI::App&) {}
}  // namespace cli

#include "cli/cli_common.h"

namespace cli {
void AddSynthCommand(CLI::App&) {}
}  // namespace cli

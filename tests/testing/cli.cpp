/*
 * Puts the path of the built pixolt-cli before the arguments and hands over to RunCommand.
 */
#include "testing/cli.h"

namespace pixolt {

namespace test {

CommandResult RunCli(std::vector<std::string> args, const std::string& stdinText) {
  args.insert(args.begin(), PIXOLT_CLI_PATH);
  return RunCommand(args, stdinText);
}

}  // namespace test

}  // namespace pixolt

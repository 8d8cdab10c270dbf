#pragma once
// Runs a program with arguments (no shell) and captures its exit code, stdout and stderr.

#include <string>
#include <vector>

namespace pixolt {

namespace test {

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& stdinText = "");

}  // namespace test

}  // namespace pixolt

#pragma once
// Runs the build's own pixolt-cli for end-to-end tests.

#include <string>
#include <vector>

#include "testing/run_command.h"

namespace pixolt {

namespace test {

// pixolt-cli with `args` (no shell), its exit code and output.
CommandResult RunCli(std::vector<std::string> args, const std::string& stdinText = "");

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace test

}  // namespace pixolt

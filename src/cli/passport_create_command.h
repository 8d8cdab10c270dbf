#pragma once
// pixolt-cli passport create: a passport from OpenCV calibration values, as the passport editor
// makes it.

#include <CLI/CLI.hpp>

namespace pixolt {

namespace cli {

// Adds "create" to the "passport" command group.
void AddPassportCreateCommand(CLI::App& passportGroup);

}  // namespace cli

}  // namespace pixolt

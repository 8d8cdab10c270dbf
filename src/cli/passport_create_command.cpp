#include "cli/passport_create_command.h"

#include <array>
#include <iostream>
#include <string>

#include "cli/cli_common.h"
#include "passport/passport_archive.h"
#include "passport/passport_editor_rules.h"

namespace pixolt {

namespace cli {

namespace {

using Rules = passport::OpenCVPassportRules;

// The editor's table, one option per row; values stay text so that they are read exactly as
// the editor reads what is typed into it.
struct RowOption {
  Rules::Row row;
  const char* name;
  bool required;
};
constexpr RowOption kRowOptions[] = {
    {Rules::kCameraModel, "--camera", true},
    {Rules::kCameraSerial, "--camera-sn", true},
    {Rules::kLensSerial, "--lens-sn", true},
    {Rules::kCalibrationDate, "--date", true},
    {Rules::kRasterX, "--width", true},
    {Rules::kRasterY, "--height", true},
    {Rules::kFocalPixels, "--focal-px", true},
    {Rules::kPixelSize, "--pixel-size", true},
    {Rules::kPrincipalPointX, "--ppx", true},
    {Rules::kPrincipalPointY, "--ppy", true},
    {Rules::kK1, "--k1", false},
    {Rules::kK2, "--k2", false},
    {Rules::kK3, "--k3", false},
    {Rules::kP1, "--p1", false},
    {Rules::kP2, "--p2", false},
};

std::array<std::string, Rules::kRowCount>& Values() {
  static std::array<std::string, Rules::kRowCount> values;
  return values;
}

// The editor's Select without a window: a refused value or a declined overwrite ends the command;
// a failed save is reported once instead of being retried.
void RunCreate() {
  Rules rules(passport::GetPassportArchiveFolder());
  for (const RowOption& option : kRowOptions) rules.SetValue(option.row, Values()[option.row]);
  rules.ReadValues();
  if (const auto message = rules.ValidateValues()) throw CommandError(*message);
  if (!rules.ConfirmOverwrite())
    throw CommandError("Passport not created: " + rules.GetPassportName() + ".bcc");
  if (!rules.Save()) throw CommandError("Unable to save the passport: " + rules.GetPassportPath());
  std::cout << rules.GetPassportName() << ".bcc" << std::endl;
}

}  // namespace

void AddPassportCreateCommand(CLI::App& passportGroup) {
  auto* create = passportGroup.add_subcommand(
      "create", "Store a passport made from OpenCV calibration values in the archive (prints its name)");
  for (const RowOption& option : kRowOptions) {
    auto* added = create->add_option(option.name, Values()[option.row], Rules::kRowLabels[option.row]);
    if (option.required) added->required();
  }
  create->callback([] { RunCreate(); });
}

}  // namespace cli

}  // namespace pixolt

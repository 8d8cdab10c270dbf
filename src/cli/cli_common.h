#pragma once
// Shared pieces of the command-line program: the error that ends a command with the system's
// message, confirmation answers, and the terminal prompt.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/prompt.h"

namespace pixolt {

class CPixoltDoc;

namespace cli {

// Ends the running command: the message goes to stderr and the program exits with 1.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Confirm { Ask, Yes, No };

// Messages go to stderr (warnings) or stdout; questions are answered by --yes/--no, else asked
// on the terminal, else answered No with a note saying so.
class TerminalPrompt : public platform::Prompt {
 public:
  explicit TerminalPrompt(Confirm mode) : m_mode(mode) {}
  void Message(const std::string& text, platform::Icon icon) override;
  bool Ask(const std::string& text, platform::Icon icon) override;
  std::optional<std::string> InputText(const std::string& title, const std::string& preset) override;

 private:
  Confirm m_mode;
};

// The confirmation mode chosen with --yes / --no on the main program.
Confirm ConfirmMode();
void SetConfirmMode(Confirm mode);

// Opens a project file into `doc`: "Project file not found: <path>" when there is no such file;
// a failed open ends the command (its reason was already reported through the prompt).
void OpenProject(CPixoltDoc& doc, const std::string& path);

// `pixolt-cli new`: creates the project folder DIR/NAME of `target` with NAME.pxo for a passport
// given by its archive name or as a file to import first; returns the project file's path. A
// project that cannot be made leaves no folder behind.
std::string CreateProject(const std::string& target, const std::string& passport, bool micro);

// `pixolt-cli reconstruct` on an open project: the settings from the profile with `step` and
// `level` in place of the dialog's sliders; ends the command when no run completed.
void ReconstructOpenProject(CPixoltDoc& doc, std::optional<int> step, std::optional<int> level, int threads);

// Registration of the command groups (one file each).
void AddPassportCommands(CLI::App& app);
void AddProjectCommands(CLI::App& app);  // new, info
void AddSynthCommand(CLI::App& app);
void AddAddImagesCommand(CLI::App& app);  // add-images
void AddViewCommand(CLI::App& app);       // view
void AddBundleCommand(CLI::App& app);     // bundle
void AddDemoCommand(CLI::App& app);       // demo
void AddCalibrateCommand(CLI::App& app);  // calibrate

void AddReconstructCommand(CLI::App& app);    // reconstruct
void AddExportCommand(CLI::App& app);         // export
void AddDenseTruthCommand(CLI::App& app);     // dense-truth
void AddExportCamerasCommand(CLI::App& app);  // export-cameras
void AddGeorefCommands(CLI::App& app);        // gcp, scale
void AddFotrixCommands(CLI::App& app);        // fotrix, fotrix-pick
void AddScalePoleCommand(CLI::App& app);      // scale-pole
void AddCleanCommand(CLI::App& app);          // clean

}  // namespace cli

}  // namespace pixolt

/*
 * Holds the confirmation mode, the terminal prompt and the project opening that the commands
 * share. The main program sets the mode after parsing and builds the prompt from it; each prompt
 * keeps its own copy, so a later SetConfirmMode does not reach it.
 */
#include "cli/cli_common.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "project/pixolt_doc.h"

namespace pixolt {

namespace cli {

namespace {
Confirm g_mode = Confirm::Ask;
}

Confirm ConfirmMode() {
  return g_mode;
}
void SetConfirmMode(Confirm mode) {
  g_mode = mode;
}

void TerminalPrompt::Message(const std::string& text, platform::Icon icon) {
  auto& out = (icon == platform::Icon::Warning || icon == platform::Icon::Error) ? std::cerr : std::cout;
  out << text << std::endl;
}

bool TerminalPrompt::Ask(const std::string& text, platform::Icon) {
  if (m_mode != Confirm::Ask) {
    std::cerr << text << (m_mode == Confirm::Yes ? " [yes]" : " [no]") << std::endl;
    return m_mode == Confirm::Yes;
  }
  if (!::isatty(STDIN_FILENO)) {
    std::cerr << text << " [no: no terminal to ask; pass --yes to confirm]" << std::endl;
    return false;
  }
  std::cerr << text << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  // Only the first character counts: "yes" confirms, while an empty line or " y" declines.
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::optional<std::string> TerminalPrompt::InputText(const std::string& title, const std::string& preset) {
  // Even --yes yields no text here; CalibratePrompt then falls back to the preset for the passport
  // name.
  if (m_mode != Confirm::Ask || !::isatty(STDIN_FILENO)) return std::nullopt;
  std::cerr << title << " [" << preset << "]: " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return std::nullopt;
  return answer.empty() ? preset : answer;
}

void OpenProject(CPixoltDoc& doc, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw CommandError("Project file not found: " + path);
  // The empty text makes main print nothing more and still return 1.
  if (!doc.OnOpenDocument(path)) throw CommandError("");
}

}  // namespace cli

}  // namespace pixolt

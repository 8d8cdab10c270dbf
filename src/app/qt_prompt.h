#pragma once
// Message boxes and one-line input of the desktop application.

#include "platform/prompt.h"

namespace pixolt {

class CQtPrompt : public platform::Prompt {
 public:
  void Message(const std::string& text, platform::Icon icon) override;
  bool Ask(const std::string& text, platform::Icon icon) override;
  platform::Answer AskYesNoCancel(const std::string& text, platform::Icon icon) override;
  std::optional<std::string> InputText(const std::string& title, const std::string& preset) override;
};

namespace app {
// Installs CQtPrompt and QCoreApplication::processEvents as the message pump.
void InstallQtPlatform(bool withPrompt);
// Back to the silent prompt and no pump.
void UninstallQtPlatform();
}  // namespace app

}  // namespace pixolt

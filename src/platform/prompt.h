#pragma once
// Message boxes and one-line input for workflow code, without a widget in sight.
// The GUI installs a Qt implementation; the command line and tests install their own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pixolt {

namespace platform {

enum class Icon { Information, Warning, Question, Error };
enum class Answer { Yes, No, Cancel };

class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual void Message(const std::string& text, Icon icon) = 0;
  // Yes/No question; true for Yes.
  virtual bool Ask(const std::string& text, Icon icon) = 0;
  // Yes/No/Cancel question. A prompt without a Cancel of its own asks Yes/No.
  virtual Answer AskYesNoCancel(const std::string& text, Icon icon) {
    return Ask(text, icon) ? Answer::Yes : Answer::No;
  }
  // One-line text entry; nothing on Cancel.
  virtual std::optional<std::string> InputText(const std::string& title, const std::string& preset) = 0;
};

// The process-wide prompt (never null: a recording prompt that answers No until one is set).
Prompt& GetPrompt();
// Installs a prompt; returns the previous one.
std::shared_ptr<Prompt> SetPrompt(std::shared_ptr<Prompt> prompt);

// Records every message and answers questions from a script (tests, scripted runs).
class ScriptedPrompt : public Prompt {
 public:
  struct Entry {
    std::string text;
    Icon icon;
    bool question;
  };
  void Message(const std::string& text, Icon icon) override;
  bool Ask(const std::string& text, Icon icon) override;
  // Takes the next of `choices`; when there is none, answers as Ask does.
  Answer AskYesNoCancel(const std::string& text, Icon icon) override;
  std::optional<std::string> InputText(const std::string& title, const std::string& preset) override;

  // Answers for the coming questions, in order; when they run out the default answer is used.
  std::vector<bool> answers;
  std::vector<Answer> choices;
  bool defaultAnswer = false;
  std::vector<std::optional<std::string>> inputs;
  std::vector<Entry> log;

  bool Saw(const std::string& text) const;
};

// Processes pending window messages of the interface thread; nothing without a GUI, and
// nothing when called from another thread (a worker of the engine or a filter).
void PumpMessages();
// The GUI installs its event processing here, from the interface thread.
void SetMessagePump(std::function<void()> pump);

}  // namespace platform

}  // namespace pixolt

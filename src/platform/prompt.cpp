/*
 * Holds the process-wide prompt and message pump, and implements the scripted prompt. Workflow
 * code asks through GetPrompt, which reaches whatever SetPrompt last installed. PumpMessages runs
 * the installed pump, but only on the thread that installed it.
 */
#include "platform/prompt.h"

#include <mutex>
#include <thread>

namespace pixolt {

namespace platform {

namespace {
std::mutex g_mutex;
// Created on first use, so the default prompt exists even for a call made during static
// initialisation.
std::shared_ptr<Prompt>& Slot() {
  static std::shared_ptr<Prompt> prompt = std::make_shared<ScriptedPrompt>();
  return prompt;
}
std::function<void()>& PumpSlot() {
  static std::function<void()> pump;
  return pump;
}
// Messages belong to the interface thread: the thread that installed the pump.
std::thread::id g_pumpThread;
}  // namespace

Prompt& GetPrompt() {
  std::lock_guard lock(g_mutex);
  // The lock covers only the lookup: the reference stays valid as long as someone still owns that
  // prompt.
  return *Slot();
}

std::shared_ptr<Prompt> SetPrompt(std::shared_ptr<Prompt> prompt) {
  std::lock_guard lock(g_mutex);
  auto old = Slot();
  // Null brings back a fresh scripted prompt, so the slot is never empty.
  Slot() = prompt ? std::move(prompt) : std::make_shared<ScriptedPrompt>();
  return old;
}

void ScriptedPrompt::Message(const std::string& text, Icon icon) {
  log.push_back({text, icon, false});
}

bool ScriptedPrompt::Ask(const std::string& text, Icon icon) {
  log.push_back({text, icon, true});
  if (answers.empty()) return defaultAnswer;
  bool a = answers.front();
  answers.erase(answers.begin());
  return a;
}

Answer ScriptedPrompt::AskYesNoCancel(const std::string& text, Icon icon) {
  // Ask writes the log entry itself here, so the question is logged once on either path.
  if (choices.empty()) return Ask(text, icon) ? Answer::Yes : Answer::No;
  log.push_back({text, icon, true});
  const Answer a = choices.front();
  choices.erase(choices.begin());
  return a;
}

std::optional<std::string> ScriptedPrompt::InputText(const std::string& title, const std::string&) {
  log.push_back({title, Icon::Question, true});
  if (inputs.empty()) return std::nullopt;
  auto v = inputs.front();
  inputs.erase(inputs.begin());
  return v;
}

bool ScriptedPrompt::Saw(const std::string& text) const {
  for (const auto& e : log)
    if (e.text == text) return true;
  return false;
}

void PumpMessages() {
  // Before a pump is installed the stored id is that of no thread, so every call returns here.
  if (std::this_thread::get_id() != g_pumpThread) return;
  if (auto& pump = PumpSlot()) pump();
}

void SetMessagePump(std::function<void()> pump) {
  g_pumpThread = std::this_thread::get_id();
  PumpSlot() = std::move(pump);
}

}  // namespace platform

}  // namespace pixolt

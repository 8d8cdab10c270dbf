/*
 * Shows prompts as modal Qt boxes and ties the platform layer to Qt's event loop. Each prompt
 * method puts its box in a lambda and gives it to OnInterfaceThread, which runs it directly or has
 * the interface thread run it while the caller waits for the answer. InstallQtPlatform registers
 * the prompt, if wanted, and the pump.
 */
#include "app/qt_prompt.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

namespace pixolt {

namespace {

QMessageBox::Icon ToQt(platform::Icon icon) {
  switch (icon) {
    case platform::Icon::Information:
      return QMessageBox::Information;
    case platform::Icon::Warning:
      return QMessageBox::Warning;
    case platform::Icon::Question:
      return QMessageBox::Question;
    case platform::Icon::Error:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

QString Caption() {
  return QApplication::applicationDisplayName();
}

// A stage on a worker thread (process::RunPumping) may prompt too; widgets belong to the
// interface thread, which keeps pumping while it waits, so the box is shown there.
template <class F>
auto OnInterfaceThread(F&& f) -> decltype(f()) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call from a thread to itself would deadlock, so on the interface thread f
  // runs directly.
  if (!app || QThread::currentThread() == app->thread()) return f();
  // Needs a type with a default value, so f may not return void; that is why Message returns the
  // box's result code and drops it.
  decltype(f()) result{};
  QMetaObject::invokeMethod(
      app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace

void CQtPrompt::Message(const std::string& text, platform::Icon icon) {
  OnInterfaceThread([&] {
    QMessageBox box(ToQt(icon), Caption(), QString::fromStdString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    return box.exec();
  });
}

bool CQtPrompt::Ask(const std::string& text, platform::Icon icon) {
  return OnInterfaceThread([&] {
    QMessageBox box(ToQt(icon), Caption(), QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
  });
}

platform::Answer CQtPrompt::AskYesNoCancel(const std::string& text, platform::Icon icon) {
  return OnInterfaceThread([&] {
    QMessageBox box(ToQt(icon), Caption(), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    // Escape and the window's close button count as Cancel, which the default case below returns.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
      case QMessageBox::Yes:
        return platform::Answer::Yes;
      case QMessageBox::No:
        return platform::Answer::No;
      default:
        return platform::Answer::Cancel;
    }
  });
}

std::optional<std::string> CQtPrompt::InputText(const std::string& title, const std::string& preset) {
  return OnInterfaceThread([&]() -> std::optional<std::string> {
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(title), QString(),
                              QLineEdit::Normal, QString::fromStdString(preset), &ok);
    // Only a cancelled dialog gives nullopt; an empty line confirmed with OK comes back as an
    // empty string.
    if (!ok) return std::nullopt;
    return text.toStdString();
  });
}

void app::InstallQtPlatform(bool withPrompt) {
  if (withPrompt) platform::SetPrompt(std::make_shared<CQtPrompt>());
  platform::SetMessagePump([] { QCoreApplication::processEvents(); });
}

void app::UninstallQtPlatform() {
  platform::SetMessagePump(nullptr);
}

}  // namespace pixolt

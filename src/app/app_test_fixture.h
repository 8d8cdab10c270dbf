#pragma once
// What the GUI tests of the application share: a shared QApplication, a scripted prompt, a
// profile that lets the program start without asking, quiet start options and projects made
// the way the New command makes them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/app_settings.h"
#include "app/main_frame.h"
#include "app/pixolt_app.h"
#include "passport/passport_archive.h"
#include "platform/prompt.h"
#include "project/app_rules.h"
#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "support/app_folders.h"
#include "support/profile_keys.h"
#include "testing/gui_app.h"
#include "testing/test_env.h"

namespace pixolt {

namespace test {

// A project made the way the New command makes one; returns its project file.
inline std::string MakeProject(const std::filesystem::path& location, const std::string& name) {
  support::CreateAppFolders();
  EXPECT_TRUE(MakeTestPassport().Save(passport::GetPassportArchiveFolder() + "/cam.bcc"));
  const project::NewProjectRequest request{location.string(), name, "cam.bcc", false};
  EXPECT_EQ(project::ValidateAndCreateProjectFolder(request), std::nullopt);
  CPixoltDoc doc;
  EXPECT_TRUE(project::RunNewCommand(doc, request));
  doc.OnCloseDocument();
  return project::ProjectFileOf(request);
}

// Calls `act` with the first modal dialog of type T that opens (polling every 20 ms); the
// callback must close it. Keep the returned timer alive while the dialog is expected.
template <class T>
std::unique_ptr<QTimer> OnModal(std::function<void(T*)> act) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(20);
  QTimer* raw = timer.get();
  QObject::connect(raw, &QTimer::timeout, [raw, act] {
    if (auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
      raw->stop();
      act(dlg);
    }
  });
  timer->start();
  return timer;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGuiApplication();
    ResetIsolatedEnvironment();
    // Qt's own per-user settings folder points at a fresh folder of its own, where nothing may
    // land: the program keeps its settings beside the profile.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QtUserSettingsFolder());
    app::OpenAppSettings()->clear();
    m_prompt = std::make_shared<platform::ScriptedPrompt>();
    m_previousPrompt = platform::SetPrompt(m_prompt);
  }
  void TearDown() override {
    platform::SetPrompt(m_previousPrompt);
    EXPECT_FALSE(std::filesystem::exists(QtUserSettingsFolder().toStdString() + "/Pixolt"))
        << "settings written to Qt's per-user folder instead of beside the profile";
  }

  static QString QtUserSettingsFolder() { return qEnvironmentVariable("XDG_CONFIG_HOME") + "/qt-user-scope"; }

  // User data given and the GPU tested, so that start-up asks nothing.
  static void PrefillProfile() {
    ASSERT_EQ(project::SubmitUserData({"Ada", "Lovelace", "ada@example.org", "", ""}), std::nullopt);
    support::WriteProfileValue(support::keys::kGpuTested, "1");
    support::WriteProfileValue(support::keys::kGpuSupported, "0");
  }

  static CPixoltApp::Options Quiet() {
    CPixoltApp::Options options;
    options.qtPrompt = false;
    options.checkGpuAfterStart = false;
    return options;
  }

  std::shared_ptr<platform::ScriptedPrompt> m_prompt;
  std::shared_ptr<platform::Prompt> m_previousPrompt;
};

// The program started on a prefilled profile with its main window shown; BeforeStart prepares
// what must exist before it starts (a project, a block).
class RunningAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    PrefillProfile();
    BeforeStart();
    if (HasFatalFailure()) return;
    m_app = std::make_unique<CPixoltApp>(QStringList{"pixolt"}, Quiet());
    ASSERT_TRUE(m_app->InitInstance());
    frame = m_app->GetMainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  }
  void TearDown() override {
    m_app.reset();
    AppTest::TearDown();
  }
  virtual void BeforeStart() {}

  TempDir dir;
  std::unique_ptr<CPixoltApp> m_app;
  CMainFrame* frame = nullptr;
};

}  // namespace test

}  // namespace pixolt

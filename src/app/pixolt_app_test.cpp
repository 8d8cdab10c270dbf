/*
 * Runs the application object through start-up, opening, creating and closing projects, and checks
 * the main frame, the profile and the logged prompts afterwards. A test first writes the profile
 * values that start-up depends on, then builds CPixoltApp from an argument list, calls
 * InitInstance and reaches the windows through GetMainFrame. Modal dialogs would block the test
 * body, so they are answered from inside: by a timer or watcher that runs in the dialog's own
 * event loop, or by a function put in m_fnNewProjectDialog. Message boxes end up in the log of
 * m_prompt, where the tests look for them.
 */
#include "app/pixolt_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "app/app_test_fixture.h"
#include "app/child_frame.h"
#include "app/command_actions.h"
#include "app/main_frame.h"
#include "app/user_data_dlg.h"
#include "passport/passport_archive.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "support/app_folders.h"
#include "support/crash_report.h"
#include "support/profile_keys.h"
#include "support/system_info.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
namespace keys = support::keys;
using namespace project::panes;

namespace {

using pixolt::test::MakeProject;
using pixolt::test::SaveScreenshot;
using PixoltAppTest = pixolt::test::AppTest;

// With no project argument the start must succeed without a single prompt and leave a maximized
// frame with no child windows. The status texts checked here are the ones for having no document
// at all, unlike the "0 images" text of an open but empty project.
TEST_F(PixoltAppTest, PlainStartShowsAnEmptyFrame) {
  PrefillProfile();
  CPixoltApp app({"pixolt"}, Quiet());
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.GetMainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
  EXPECT_TRUE(frame->isMaximized() || frame->windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(frame->GetMdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_PROJECT)->text(), "No point reconstructed");
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_PROJECT)->toolTip(), "Project status");
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_COORDINATES)->text(), "");
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_COORDINATES)->toolTip(), "Coordinates");
  EXPECT_EQ(app.m_nApplicationLook, 216);
  EXPECT_TRUE(support::IsCrashReportingInstalled());
  EXPECT_TRUE(fs::is_directory(support::PassportArchivePath()));
  EXPECT_TRUE(m_prompt->log.empty());
  // The empty workspace says how to start, with the first commands at hand.
  ASSERT_TRUE(frame->IsWelcomeShown());
  QWidget* welcome = frame->GetWelcomePage();
  EXPECT_TRUE(welcome->isVisible());
  auto* steps = welcome->findChild<QLabel*>("WelcomeSteps");
  ASSERT_NE(steps, nullptr);
  EXPECT_TRUE(steps->text().contains("New project"));
  // The buttons are found by object names built from the command ids. Comparing defaultAction with
  // the frame's own action shows that both are the same QAction, so the enabled state and the
  // handler cannot differ between the welcome page and the ribbon.
  for (int id : {project::commands::ID_FILE_NEW, project::commands::ID_FILE_OPEN,
                 project::commands::ID_PASSPORT_CALIBRATION}) {
    auto* button = welcome->findChild<QToolButton*>(QString("WelcomeCommand%1").arg(id));
    ASSERT_NE(button, nullptr) << id;
    EXPECT_EQ(button->defaultAction(), frame->GetCommandActions()->Get(id));
  }
  SaveScreenshot(frame, "pixolt_empty_frame");

  // ExitInstance is called by hand, while app is still in scope, so that its effects can be
  // checked: crash reporting is uninstalled and the frame pointer is null again. The local frame
  // pointer must not be used after this call.
  app.ExitInstance();
  EXPECT_FALSE(support::IsCrashReportingInstalled());
  EXPECT_EQ(app.GetMainFrame(), nullptr);
}

// Follows one project from the command line to the closing of the frame. The argument after the
// program name is taken as the project path, and the document must report exactly that path.
TEST_F(PixoltAppTest, ProjectNamedOnTheCommandLineOpensInAProjectWindow) {
  PrefillProfile();
  pixolt::test::TempDir dir;
  const std::string project = MakeProject(dir.path(), "Site A");

  CPixoltApp app({"pixolt", QString::fromStdString(project)}, Quiet());
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.GetMainFrame();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
  const auto children = frame->GetChildFrames();
  // A fatal assertion, since the lines below index children[0] and would read past the end of an
  // empty list.
  ASSERT_EQ(children.size(), 1u);
  ASSERT_NE(children[0]->GetDocument(), nullptr);
  EXPECT_EQ(children[0]->GetDocument()->GetPathName(), project);
  EXPECT_FALSE(frame->IsWelcomeShown());
  EXPECT_EQ(app.GetFirstDocument(), children[0]->GetDocument());
  EXPECT_TRUE(children[0]->windowTitle().contains("Site A")) << children[0]->windowTitle().toStdString();
  EXPECT_TRUE(children[0]->isVisible());
  EXPECT_TRUE(children[0]->isMaximized());  // a tab of the frame, without a title bar of its own
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_PROJECT)->text(), "0 images (0 bundled - 0 reconstructed)");
  // Gives the event loop 100 ms to lay out and paint the window before the picture is taken.
  QTest::qWait(100);
  const fs::path shot = SaveScreenshot(frame, "pixolt_project_open");
  EXPECT_GT(fs::file_size(shot), 0u);

  // Opening it again brings the same window forward instead of a second one.
  EXPECT_TRUE(app.OpenDocumentFile(project));
  EXPECT_EQ(frame->GetChildFrames().size(), 1u);

  // Quitting is refused while a process runs on the project.
  children[0]->GetDocument()->m_bBusy = 1;
  // QWidget::close returns false when the close event is ignored, which is how the refusal shows.
  // The child window must survive the attempt as well.
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(frame->GetChildFrames().size(), 1u);
  // The flag was set by hand, so it has to be cleared by hand before the same close call can
  // succeed.
  children[0]->GetDocument()->m_bBusy = 0;
  EXPECT_TRUE(frame->close());
}

// However a project opens, its window is the one commands go to, and the project commands are
// enabled by the same rules.
TEST_F(PixoltAppTest, EveryWayOfOpeningEnablesTheProjectCommands) {
  // Every round ends in the same checks, whichever entry point opened the project, so a way of
  // opening that forgets to make its window the active one fails here under its own name.
  PrefillProfile();
  pixolt::test::TempDir dir;
  const std::string project = MakeProject(dir.path(), "Ways");
  const QString path = QString::fromStdString(project);
  using Open = std::function<void(CPixoltApp&)>;
  // Each entry pairs a trace name with the step that opens the project after start-up. The command
  // line entry does nothing in that step, because the path is already among the constructor's
  // arguments and InitInstance opens it.
  const std::pair<const char*, Open> ways[] = {
      {"command line", [](CPixoltApp&) {}},
      {"open", [&](CPixoltApp& app) { EXPECT_TRUE(app.OpenDocumentFile(project)); }},
      {"recent file", [&](CPixoltApp& app) { app.GetMainFrame()->OpenRecentFile(path); }},
      {"new",
       [&](CPixoltApp& app) {
         // Takes the place of the dialog and returns what the user would have confirmed.
         // ValidateAndCreateProjectFolder returns a value when it fails, so a result that tests
         // true turns into nullopt, which means no request.
         app.m_fnNewProjectDialog = [&]() -> std::optional<project::NewProjectRequest> {
           project::NewProjectRequest request{dir.str(), "Fresh", "cam.bcc", false};
           if (project::ValidateAndCreateProjectFolder(request)) return std::nullopt;
           return request;
         };
         app.OnFileNew();
       }},
  };
  for (const auto& [name, open] : ways) {
    SCOPED_TRACE(name);
    const bool onCommandLine = std::string(name) == "command line";
    // A new application object for each round, so no window or active document is carried over
    // from the way tested before.
    CPixoltApp app(onCommandLine ? QStringList{"pixolt", path} : QStringList{"pixolt"}, Quiet());
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    open(app);
    QTest::qWait(300);  // a few rounds of the regular command update
    ASSERT_EQ(frame->GetChildFrames().size(), 1u);
    EXPECT_EQ(frame->GetActiveChildFrame(), frame->GetChildFrames()[0]);
    // The command state is what the enabling rules work from, so it must name the document of the
    // only child window. The four commands tested next are all expected to be enabled for a
    // project without any images.
    const project::commands::CommandState state = frame->GetCommandState();
    EXPECT_EQ(state.doc, frame->GetChildFrames()[0]->GetDocument());
    for (int id : {project::commands::ID_FILE_SAVE, project::commands::ID_WORKFLOW_ADDIMAGES,
                   project::commands::ID_VIEW_CAMERAPOSITIONS, project::commands::ID_PROJECT_INFO})
      EXPECT_TRUE(frame->GetCommandActions()->Get(id)->isEnabled()) << id;
    EXPECT_TRUE(frame->RunCommand(project::commands::ID_PROJECT_INFO));
    // Closes the project before app goes out of scope at the end of the round.
    frame->CloseAllDocuments();
  }
}

// A file that exists but does not parse must make InitInstance return false, on which main exits
// with code 1. The user has to be told too, so the last prompt logged must be a warning; the log
// is asserted to be non-empty first because back() needs an element.
TEST_F(PixoltAppTest, UnreadableProjectOnTheCommandLineFailsStartUp) {
  PrefillProfile();
  pixolt::test::TempDir dir;
  pixolt::test::WriteFile(dir / "broken.pxo", "not a project");
  CPixoltApp app({"pixolt", QString::fromStdString((dir / "broken.pxo").string())}, Quiet());
  EXPECT_FALSE(app.InitInstance());
  ASSERT_FALSE(m_prompt->log.empty());
  EXPECT_EQ(m_prompt->log.back().icon, platform::Icon::Warning);
}

// Writes single profile keys and leaves out name, surname and e-mail, so that start-up has to ask
// for them. Only the company is stored, to show that known values are filled in.
TEST_F(PixoltAppTest, UserDataDialogStaysUntilNameSurnameAndEMailAreGiven) {
  support::WriteProfileValue(support::keys::kGpuTested, "1");
  support::WriteProfileValue(support::keys::kGpuSupported, "0");
  support::WriteProfileValue(support::keys::kUserDataCompany, "Engines Ltd");

  bool stayedOpen = false;
  // InitInstance does not return while the dialog is open, so the test acts from a timer that the
  // dialog's modal loop keeps serving. It looks every 20 ms until the active modal widget is the
  // user data dialog.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<CUserDataDlg*>(QApplication::activeModalWidget());
    if (!dlg) return;
    // Stopped before anything is typed, so that the steps below run once only.
    poll.stop();
    EXPECT_EQ(dlg->Field(3)->text(), "Engines Ltd");  // pre-filled from the profile
    EXPECT_EQ(dlg->Field(0)->maxLength(), 63);
    dlg->Field(0)->setText("Ada");
    dlg->Field(1)->setText("Lovelace");
    // The first accept comes with the e-mail still missing and must leave the dialog visible. The
    // result is kept in stayedOpen, and the second accept, with all three fields given, lets
    // start-up go on.
    dlg->accept();
    stayedOpen = dlg->isVisible();
    dlg->Field(2)->setText("ada@example.org");
    dlg->accept();
  });
  // Has to be running before InitInstance, since nothing after that call is reached until the
  // dialog closes.
  poll.start();

  CPixoltApp app({"pixolt"}, Quiet());
  ASSERT_TRUE(app.InitInstance());
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(m_prompt->Saw("Name, Surname and EMail address are required!"));
  const project::UserData data = project::ReadUserData();
  EXPECT_EQ(data.name, "Ada");
  EXPECT_EQ(data.surname, "Lovelace");
  EXPECT_EQ(data.email, "ada@example.org");
  EXPECT_EQ(data.company, "Engines Ltd");
  EXPECT_FALSE(project::NeedsUserData());
}

// The same missing user data, but the dialog is left through its skip button, found by its label.
// Skipping must not count as giving the data, so NeedsUserData stays true while the frame is
// created as usual.
TEST_F(PixoltAppTest, UserDataDialogSaysWhyAndCanBeSkipped) {
  support::WriteProfileValue(support::keys::kGpuTested, "1");
  support::WriteProfileValue(support::keys::kGpuSupported, "0");
  bool explained = false;
  auto watcher = pixolt::test::OnModal<CUserDataDlg>([&](CUserDataDlg* dlg) {
    auto* why = dlg->findChild<QLabel*>("UserDataWhy");
    explained = why && why->text().contains("skip");
    for (QPushButton* button : dlg->findChildren<QPushButton*>())
      if (button->text() == "Skip for now") button->click();
  });
  CPixoltApp app({"pixolt"}, Quiet());
  ASSERT_TRUE(app.InitInstance());
  EXPECT_TRUE(explained);
  EXPECT_NE(app.GetMainFrame(), nullptr);  // the program starts all the same
  EXPECT_TRUE(project::NeedsUserData());   // and asks again next time
}

// Runs the real tester program, so the test is skipped where that program does not exist. It
// leaves the GPU keys unset here and waits for the check to write them.
TEST_F(PixoltAppTest, GpuIsCheckedWithTheTesterShortlyAfterStart) {
  if (!fs::exists(project::GpuTesterPath()))
    GTEST_SKIP() << "pixolt-gputest not built: " << project::GpuTesterPath();
  // SubmitUserData returns nullopt on success. With the user data stored beforehand, the user data
  // dialog does not get in the way of the GPU check.
  ASSERT_EQ(project::SubmitUserData({"Ada", "Lovelace", "ada@example.org", "", ""}), std::nullopt);
  CPixoltApp::Options options = Quiet();
  options.checkGpuAfterStart = true;
  CPixoltApp app({"pixolt"}, options);
  ASSERT_TRUE(app.InitInstance());

  bool dialogSeen = false;
  QTimer poll;
  poll.setInterval(20);
  // Keeps running through both waits below and only ever sets the flag, so even a dialog that is
  // gone again by the time of the check has been noticed.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget(); w && w->objectName() == "GpuCheckDlg")
      dialogSeen = true;
  });
  poll.start();
  // Waits up to 20 seconds for the check to record that it ran, then up to 5 more for its dialog
  // to close. qWaitFor processes events meanwhile, which the timers and the dialog need.
  EXPECT_TRUE(
      QTest::qWaitFor([] { return support::GetProfileValue(support::keys::kGpuTested) == "1"; }, 20000));
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
  EXPECT_TRUE(dialogSeen);
  const std::string supported = support::GetProfileValue(support::keys::kGpuSupported);
  // Either outcome passes, as it depends on the machine. What counts is that the application's
  // flag agrees with the profile: "1" gives 1, and any other text gives 0.
  EXPECT_EQ(app.m_bGpuSupported, supported == "1" ? 1 : 0);
}

TEST_F(PixoltAppTest, NewCommandOpensTheNewProjectAndIsRefusedWhileBusy) {
  PrefillProfile();
  pixolt::test::TempDir dir;
  support::CreateAppFolders();
  // The request below names cam.bcc as its passport, so that file is put in the archive folder
  // first, after CreateAppFolders has run.
  ASSERT_TRUE(pixolt::test::MakeTestPassport().Save(passport::GetPassportArchiveFolder() + "/cam.bcc"));

  CPixoltApp app({"pixolt"}, Quiet());
  ASSERT_TRUE(app.InitInstance());
  int dialogs = 0;
  std::string name = "First";
  // Captures by reference: dialogs counts how often a request was asked for, and changing name
  // later makes the same function deliver another project.
  app.m_fnNewProjectDialog = [&]() -> std::optional<project::NewProjectRequest> {
    ++dialogs;
    project::NewProjectRequest request{dir.str(), name, "cam.bcc", false};
    if (project::ValidateAndCreateProjectFolder(request)) return std::nullopt;
    return request;
  };
  app.OnFileNew();
  auto children = app.GetMainFrame()->GetChildFrames();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->GetDocument()->GetPathName(), (dir / "First" / "First.pxo").string());

  children[0]->GetDocument()->m_bBusy = 1;
  // The count staying at 1 shows that a busy document stops the command before the dialog is even
  // opened.
  app.OnFileNew();
  EXPECT_EQ(dialogs, 1);
  children[0]->GetDocument()->m_bBusy = 0;

  // The next project replaces the open one.
  name = "Second";
  app.OnFileNew();
  // Lets pending events run, so that the window of the first project is gone before the children
  // are counted.
  QTest::qWait(50);
  children = app.GetMainFrame()->GetChildFrames();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->GetDocument()->GetPathName(), (dir / "Second" / "Second.pxo").string());
  EXPECT_EQ(support::GetProfileValue(support::keys::kNewProjectFilePath), "");
}

}  // namespace

namespace {

// Starts with one project and opens a second, expecting the first to close by itself. m_pKeepDoc
// names the document to keep, so CloseOtherProjects must leave everything open while it is null.
TEST_F(PixoltAppTest, OpeningAnotherProjectClosesTheOthers) {
  PrefillProfile();
  pixolt::test::TempDir dir;
  const std::string first = MakeProject(dir.path(), "First");
  const std::string second = MakeProject(dir.path(), "Second");
  CPixoltApp app({"pixolt", QString::fromStdString(first)}, Quiet());
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.GetMainFrame();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);
  app.m_pKeepDoc = nullptr;
  app.CloseOtherProjects();  // nothing without a kept document
  EXPECT_EQ(frame->GetChildFrames().size(), 1u);

  // The new project's 3D view, once shown, keeps its document and closes the others.
  ASSERT_TRUE(app.OpenDocumentFile(second));
  // The others close only once the new 3D view has been shown, which happens in the event loop and
  // not within OpenDocumentFile, hence the wait of up to 5 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->GetChildFrames().size() == 1u; }, 5000));
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);
  EXPECT_EQ(frame->GetChildFrames()[0]->GetDocument()->GetPathName(), second);
  EXPECT_EQ(app.m_pKeepDoc, frame->GetChildFrames()[0]->GetDocument());
}

}  // namespace

}  // namespace pixolt

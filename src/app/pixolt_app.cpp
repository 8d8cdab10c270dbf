/*
 * Brings the application up, opens projects in the main frame, carries out the New, Open and About
 * commands and takes everything down again. Start-up has a fixed order: prompt, crash reporting,
 * user data, GDAL drivers, main frame and last the command line, which needs the frame to open a
 * project in. Documents are loaded or created first and then handed to the frame, which is also
 * asked for the first document and the open windows. Shutdown closes the frame before it removes
 * crash reporting and the prompt.
 */
#include "app/pixolt_app.h"

#include <gdal_priv.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/app_settings.h"
#include "app/child_frame.h"
#include "app/gpu_check_dlg.h"
#include "app/main_frame.h"
#include "app/maker_info.h"
#include "app/qt_prompt.h"
#include "app/user_data_dlg.h"
#include "project/new_project_rules.h"
#include "project/pixolt_doc.h"
#include "support/app_folders.h"
#include "support/crash_report.h"
#include "support/profile.h"
#include "ui/about_dlg.h"
#include "ui/new_project_dlg.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

constexpr int kGpuCheckDelayMs = 200;

// The static flag belongs to the process, so creating a second application object does not
// register the drivers again.
void RegisterGdalDrivers() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

}  // namespace

CPixoltApp::CPixoltApp(QStringList arguments) : CPixoltApp(std::move(arguments), Options{}) {}

CPixoltApp::CPixoltApp(QStringList arguments, Options options)
    : m_arguments(std::move(arguments)), m_options(options) {
  QCoreApplication::setOrganizationName("Pixolt");
  QCoreApplication::setApplicationName("Pixolt");
  QCoreApplication::setApplicationVersion(PIXOLT_VERSION);
  support::CreateAppFolders();
  // The lambda reads m_pMainFrame when it is called, so it can be set here before the frame
  // exists.
  m_fnNewProjectDialog = [this] { return ui::RunNewProjectDialog(m_pMainFrame.get()); };
}

// If ExitInstance() has already run, the frame is null and the crash flag false, so those two
// steps are skipped this time.
CPixoltApp::~CPixoltApp() {
  ExitInstance();
}

bool CPixoltApp::InitInstance() {
  app::InstallQtPlatform(m_options.qtPrompt);

  // Before the first dialog, so that a crash in it is reported too; once the user data are
  // entered the reporter is installed again to carry them.
  if (!InstallCrashReporting()) return false;
  // Noted before AskUserData(), because the answer may differ once the dialog has been filled in.
  const bool askedUserData = project::NeedsUserData();
  if (!AskUserData()) return false;
  if (askedUserData) {
    support::UninstallCrashReporting();
    // Cleared at once, so that a failed second installation does not leave ExitInstance()
    // uninstalling a reporter that is already gone.
    m_bCrashReporting = false;
    if (!InstallCrashReporting()) return false;
  }

  m_nApplicationLook =
      app::OpenAppSettings()->value(app::kApplicationLookKey, kDefaultApplicationLook).toInt();

  RegisterGdalDrivers();

  // AppServices is a private base, so the conversion has to be made here inside the class;
  // make_unique could not do it.
  m_pMainFrame = std::make_unique<CMainFrame>(static_cast<app::AppServices&>(*this));
  // The frame is the timer's context object: if it is destroyed within the 200 ms, Qt drops the
  // call.
  if (m_options.checkGpuAfterStart)
    QTimer::singleShot(kGpuCheckDelayMs, m_pMainFrame.get(), [this] { CheckGpuStatus(false); });

  // Without a window manager nothing maximises: start with the whole screen anyway.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    m_pMainFrame->setGeometry(screen->availableGeometry());
  m_pMainFrame->showMaximized();
  // A project named on the command line opens like any other, into the frame on screen: a
  // project window activated while the frame was still hidden never became the active one, and
  // every project command stayed disabled.
  return ProcessCommandLine();
}

// Documents close while crash reporting and the prompt are still in place.
void CPixoltApp::ExitInstance() {
  if (m_pMainFrame) {
    m_pMainFrame->CloseAllDocuments();
    m_pMainFrame.reset();
  }
  if (m_bCrashReporting) {
    support::UninstallCrashReporting();
    m_bCrashReporting = false;
  }
  app::UninstallQtPlatform();
  if (m_options.qtPrompt) platform::SetPrompt(nullptr);
}

// The dialog's result is not looked at, so start-up goes on even when it is cancelled.
bool CPixoltApp::AskUserData() {
  if (!project::NeedsUserData()) return true;
  CUserDataDlg dlg(project::ReadUserData());
  dlg.exec();
  return true;
}

bool CPixoltApp::InstallCrashReporting() {
  std::string resolution, depth;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    resolution = std::to_string(screen->size().width()) + "x" + std::to_string(screen->size().height());
    depth = std::to_string(screen->depth());
  }
  std::string error;
  if (!support::InstallCrashReporting(support::DefaultCrashReportSetup(resolution, depth), error)) {
    std::printf("%s\n", error.c_str());
    std::fflush(stdout);
    platform::GetPrompt().Message(error, platform::Icon::Error);
    return false;
  }
  m_bCrashReporting = true;
  return true;
}

// Index 0 is the program itself. With "-x a.pxo b.pxo" the loop skips "-x", opens a.pxo and never
// reaches b.pxo. A project that fails to open makes InitInstance() return false; no project at all
// counts as success.
bool CPixoltApp::ProcessCommandLine() {
  // Qt has taken its own options out; the first other argument names the project to open.
  for (int i = 1; i < m_arguments.size(); ++i) {
    const QString& arg = m_arguments[i];
    if (arg.startsWith('-')) continue;
    return OpenDocumentFile(arg.toStdString());
  }
  return true;
}

CPixoltDoc* CPixoltApp::GetFirstDocument() const {
  return m_pMainFrame ? m_pMainFrame->GetFirstDocument() : nullptr;
}

bool CPixoltApp::OpenDocumentFile(const std::string& path) {
  if (!m_pMainFrame) return false;
  std::error_code ec;
  // Makes different spellings of a path match one open window: "/data/a/../b.pxo" becomes
  // "/data/b.pxo". This works on the text alone, so a symbolic link and its target stay different.
  const std::string full = fs::absolute(path, ec).lexically_normal().string();
  if (CChildFrame* open = m_pMainFrame->FindChildFrame(full)) {
    m_pMainFrame->GetMdiArea()->setActiveSubWindow(open);
    return true;
  }
  auto doc = std::make_unique<CPixoltDoc>();
  // Loading comes before AddDocument(), so a file that fails to load gets no project window and
  // the document is destroyed on return.
  if (!doc->OnOpenDocument(full)) return false;
  m_pMainFrame->AddDocument(std::move(doc));
  return true;
}

void CPixoltApp::CloseOtherProjects() {
  if (!m_pMainFrame || !m_pKeepDoc) return;
  for (CChildFrame* child : m_pMainFrame->GetChildFrames()) {
    CPixoltDoc* doc = child->GetDocument();
    if (doc == m_pKeepDoc) continue;
    doc->DoFileSave();
    // A window that refuses to close stays in the MDI area.
    if (child->close()) m_pMainFrame->GetMdiArea()->removeSubWindow(child);
  }
}

// The pointer is stored without ownership and stays set after the call.
void CPixoltApp::KeepOnlyProject(CPixoltDoc* keep) {
  m_pKeepDoc = keep;
  CloseOtherProjects();
}

void CPixoltApp::CheckGpuStatus(bool force) {
  // The base class version takes the lambda, which shows the wait dialog around the tester run. It
  // needs the qualified name because this override hides it.
  GpuStatus::CheckGpuStatus(force, [this] {
    CGpuCheckDlg dlg(
        [] {
          project::RunGpuTester(project::GpuTesterPath(), support::GpuTestFolder(),
                                support::UserProfilePath());
        },
        m_pMainFrame.get());
    dlg.exec();
  });
}

void CPixoltApp::OnFileNew() {
  if (!m_pMainFrame) return;
  project::NewCommandSteps steps;
  // The question about unsaved changes comes before the dialog, not after the user filled it in.
  steps.confirmClose = [this] { return m_pMainFrame->ConfirmCloseAll(); };
  steps.showDialog = m_fnNewProjectDialog;
  steps.closeAllDocuments = [this] {
    m_pMainFrame->CloseAllDocuments();
    // The kept project has just been closed with the others, so the pointer must not outlive it.
    m_pKeepDoc = nullptr;
  };
  // Unless a project was created, the close confirmations collected by confirmClose are dropped
  // afterwards, so they do not carry over to a later close.
  project::NewCommandOutcome outcome = project::RunNewCommand(GetFirstDocument(), steps);
  if (outcome.result == project::NewCommandResult::Created)
    m_pMainFrame->AddDocument(std::move(outcome.doc));
  else
    m_pMainFrame->ForgetCloseConfirmations();
}

void CPixoltApp::OnFileOpen() {
  if (!m_pMainFrame || !project::CanOpen(GetFirstDocument())) return;
  const QString path = QFileDialog::getOpenFileName(m_pMainFrame.get(), tr("Open"), QString(),
                                                    tr("Pixolt Files (*.pxo *.check)"));
  if (!path.isEmpty()) OpenDocumentFile(path.toStdString());
}

void CPixoltApp::OnAppAbout() {
  CAboutDlg dlg(PIXOLT_VERSION, app::kMakerName, app::kMakerEMail, app::kMakerWeb, m_pMainFrame.get());
  dlg.exec();
}

}  // namespace pixolt

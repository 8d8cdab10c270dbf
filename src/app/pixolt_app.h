#pragma once
// The application object: prepares the folders, crash reporting and the user data, creates the
// main frame, opens a project named on the command line and owns the New and Open commands. It
// serves the frame through app::AppServices; the frame knows nothing of this class.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_services.h"
#include "project/app_rules.h"

namespace pixolt {

class CMainFrame;
class CPixoltDoc;

class CPixoltApp : public QObject, public project::GpuStatus, private app::AppServices {
  Q_OBJECT
 public:
  struct Options {
    bool qtPrompt = true;            // message boxes (tests install a scripted prompt instead)
    bool checkGpuAfterStart = true;  // the GPU check 200 ms after the main frame is created
  };

  // Needs a QApplication. Creates the application folders.
  explicit CPixoltApp(QStringList arguments);
  CPixoltApp(QStringList arguments, Options options);
  ~CPixoltApp() override;

  // The start-up sequence; false ends the application.
  bool InitInstance();
  // Closes the frame and uninstalls crash reporting.
  void ExitInstance();

  CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
  CPixoltDoc* GetFirstDocument() const;
  // Opens a ".pxo" or ".check" file in a new project window, or brings its window forward when
  // it is open already.
  bool OpenDocumentFile(const std::string& path) override;
  // Saves and closes every project but m_pKeepDoc.
  void CloseOtherProjects();
  // The GPU check, with the wait dialog when the tester has to run.
  void CheckGpuStatus(bool force) override;

  CPixoltDoc* m_pKeepDoc = nullptr;
  static constexpr int kDefaultApplicationLook = 216;
  int m_nApplicationLook = kDefaultApplicationLook;
  // The New Project dialog (it makes the project folder); nothing on Cancel.
  std::function<std::optional<project::NewProjectRequest>()> m_fnNewProjectDialog;

 public slots:
  void OnFileNew();
  void OnFileOpen();
  void OnAppAbout();

 private:
  bool AskUserData();
  bool InstallCrashReporting();
  bool ProcessCommandLine();

  // app::AppServices
  void NewProject() override { OnFileNew(); }
  void OpenProject() override { OnFileOpen(); }
  void ShowAbout() override { OnAppAbout(); }
  void KeepOnlyProject(CPixoltDoc* keep) override;
  project::GpuStatus& GetGpuStatus() override { return *this; }
  int GetApplicationLook() const override { return m_nApplicationLook; }
  void SetApplicationLook(int look) override { m_nApplicationLook = look; }

  QStringList m_arguments;
  Options m_options;
  std::unique_ptr<CMainFrame> m_pMainFrame;
  bool m_bCrashReporting = false;
};

}  // namespace pixolt

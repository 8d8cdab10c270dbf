#pragma once
// The main window: the ribbon, a multi-document area holding one CChildFrame per open project,
// the "Output" pane, and the status bar with the message pane, the project status (315), the
// coordinates (381), the lock-key indicators and the progress bar (1000). It routes every
// command of the command table: to the application, to itself, or to the document of the
// active project window's 3D view.

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "project/commands.h"
#include "project/doc_host.h"

class QLabel;
class QMdiArea;
class QMenu;
class QStackedWidget;
class QTimer;

namespace pixolt {

namespace app {
class AppServices;
enum class MenuId : int;
}  // namespace app

class CAppMenus;
class CChildFrame;
class CCommandActions;
class COutputWnd;
class CPixoltDoc;
class CProgressBarWidget;
class CRibbonManager;
class CWelcomePage;

class CMainFrame : public QMainWindow, public CDocumentHost {
  Q_OBJECT
 public:
  // `services` is the application that owns the frame; it outlives it.
  explicit CMainFrame(app::AppServices& services, QWidget* parent = nullptr);
  ~CMainFrame() override;

  static QString Title();

  QMdiArea* GetMdiArea() const { return m_pMdiArea; }
  // The welcome page, shown instead of the project area while no project is open.
  QWidget* GetWelcomePage() const;
  bool IsWelcomeShown() const;
  // Project windows in the order they were opened.
  std::vector<CChildFrame*> GetChildFrames() const;
  // The document of the first project window, or null.
  CPixoltDoc* GetFirstDocument() const;
  // The project window commands go to, or null.
  CChildFrame* GetActiveChildFrame() const;
  CChildFrame* FindChildFrame(const std::string& path) const;
  CChildFrame* AddDocument(std::unique_ptr<CPixoltDoc> doc);
  // Closes every project window; one with unsaved changes asks first. False when a window
  // stayed open (busy, or its question cancelled).
  bool CloseAllDocuments();
  // Asks every project window about its unsaved changes before something replaces them (the
  // New command asks before its dialog). False on a Cancel: then no window keeps an answer.
  bool ConfirmCloseAll();
  // The windows stay open after all: their next close asks again.
  void ForgetCloseConfirmations();

  QLabel* GetStatusPane(project::panes::StatusPane pane) const;
  CProgressBarWidget* GetStatusProgressBar() const { return m_pProgress; }
  COutputWnd* GetOutputPane() const { return m_pOutput; }
  CRibbonManager* GetRibbonManager() const { return m_pRibbon; }
  CCommandActions* GetCommandActions() const { return m_pActions; }
  QMenu* GetMenu(app::MenuId id) const;
  // The menu of the moment: the project menu with an active project window, else the other.
  QMenu* GetCurrentMenu() const;

  // What the enable and check rules see now.
  project::commands::CommandState GetCommandState() const;
  // Enables and ticks every command (done regularly and after each command).
  void UpdateCommandUI();
  // Runs a command as if it had been chosen; true when a handler ran.
  bool RunCommand(int id);
  // Visual style 210..218 (others fall back to 216): applied, redrawn and remembered.
  void SetApplicationLook(int look);

  QStringList GetRecentFiles() const;
  // Opens an entry of the recent-file list; one that no longer opens leaves the list.
  void OpenRecentFile(const QString& path);

  // CDocumentHost
  void SetStatusText(project::panes::StatusPane pane, const std::string& text) override;
  void SetPointSize(double size) override;
  void AddRecentFile(const std::string& path) override;
  void SetWaitCursor(bool on) override;
  void HideImagePreview() override;
  void RefreshImages(CPixoltDoc& doc) override;
  void ShowShortReport(const std::vector<std::string>& lines) override;

  static constexpr int kRecentFiles = 4;
  static constexpr int kCommandUpdateMs = 250;
  static constexpr int kOutputHeight = 160;

 protected:
  // Quitting is refused while a process runs.
  void closeEvent(QCloseEvent* event) override;
  // Project files dropped on the window open as with Open.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateStatusBar();
  void CreateOutputPane();
  void UpdateLockIndicators();
  // main_frame_commands.cpp: the handlers this window provides, registered by command id.
  void RegisterCommandHandlers();
  void Register(int id, project::commands::CommandHandler handler);
  void OnTestGpu();
  void OnGpuStatus();
  void OnUserData();
  void OnTutorial();
  void OnProjectInfo(CPixoltDoc& doc);
  void OnViewBundleReport(CPixoltDoc& doc);
  void OnBackgroundColor(CPixoltDoc& doc);
  void RunReconstruction(CPixoltDoc& doc, bool askOverwrite);
  void OnDoBundle(CPixoltDoc& doc);

  app::AppServices& m_app;
  QStackedWidget* m_pWorkspace = nullptr;  // the welcome page or the project windows
  CWelcomePage* m_pWelcome = nullptr;
  QMdiArea* m_pMdiArea = nullptr;
  CCommandActions* m_pActions = nullptr;
  CAppMenus* m_pMenus = nullptr;
  CRibbonManager* m_pRibbon = nullptr;
  COutputWnd* m_pOutput = nullptr;
  QLabel* m_pPaneProject = nullptr;
  QLabel* m_pPaneCoordinates = nullptr;
  QLabel* m_pLockPanes[3] = {};
  CProgressBarWidget* m_pProgress = nullptr;
  QTimer* m_pUpdateTimer = nullptr;
  std::vector<int> m_registered;
  int m_nWaitCursors = 0;
};

}  // namespace pixolt

#pragma once
// The main window: a multi-document area holding one CChildFrame per open project, the status
// bar with the project status (pane 315) and coordinates (pane 381), and the File menu.

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "project/doc_host.h"

class CChildFrame;
class CPixoltApp;
class CPixoltDoc;
class QLabel;
class QMdiArea;

class CMainFrame : public QMainWindow, public CDocumentHost {
  Q_OBJECT
 public:
  explicit CMainFrame(CPixoltApp* app, QWidget* parent = nullptr);
  ~CMainFrame() override;

  QMdiArea* GetMdiArea() const { return m_pMdiArea; }
  // Project windows in the order they were opened.
  std::vector<CChildFrame*> GetChildFrames() const;
  // The document of the first project window, or null.
  CPixoltDoc* GetFirstDocument() const;
  CChildFrame* FindChildFrame(const std::string& path) const;
  CChildFrame* AddDocument(std::unique_ptr<CPixoltDoc> doc);
  // Closes every project window without asking.
  void CloseAllDocuments();

  QLabel* GetStatusPane(int pane) const;

  // CDocumentHost
  void SetStatusText(int pane, const std::string& text) override;
  void AddRecentFile(const std::string& path) override;
  void SetWaitCursor(bool on) override;

  static constexpr int kPaneProject = 315;
  static constexpr int kPaneCoordinates = 381;
  static constexpr int kRecentFiles = 4;

 protected:
  // Quitting is refused while a process runs.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  void CreateStatusBar();

  CPixoltApp* m_pApp;
  QMdiArea* m_pMdiArea = nullptr;
  QLabel* m_pPaneProject = nullptr;
  QLabel* m_pPaneCoordinates = nullptr;
  int m_nWaitCursors = 0;
};

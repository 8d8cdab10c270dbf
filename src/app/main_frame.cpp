#include "app/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>

#include "app/child_frame.h"
#include "app/pixolt_app.h"
#include "project/pixolt_doc.h"

namespace {
bool SamePath(const std::string& a, const std::string& b) {
  return QString::fromStdString(a) == QString::fromStdString(b);
}
}  // namespace

CMainFrame::CMainFrame(CPixoltApp* app, QWidget* parent) : QMainWindow(parent), m_pApp(app) {
  setObjectName("MainFrame");
  setWindowTitle(QString("Pixolt %1 - Tessaro Software").arg(PIXOLT_VERSION));
  m_pMdiArea = new QMdiArea(this);
  m_pMdiArea->setViewMode(QMdiArea::TabbedView);
  m_pMdiArea->setTabsClosable(true);
  m_pMdiArea->setTabsMovable(true);
  m_pMdiArea->setDocumentMode(true);
  setCentralWidget(m_pMdiArea);
  CreateMenus();
  CreateStatusBar();
  SetDocumentHost(this);
}

CMainFrame::~CMainFrame() {
  // Project windows are destroyed after this body; their documents then talk to no window.
  SetDocumentHost(nullptr);
}

void CMainFrame::CreateMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* newAction = file->addAction(tr("&New"), m_pApp, &CPixoltApp::OnFileNew);
  newAction->setShortcut(QKeySequence::New);
  QAction* openAction = file->addAction(tr("&Open..."), m_pApp, &CPixoltApp::OnFileOpen);
  openAction->setShortcut(QKeySequence::Open);
  file->addSeparator();
  file->addAction(tr("E&xit"), this, &QWidget::close);
}

void CMainFrame::CreateStatusBar() {
  m_pPaneProject = new QLabel(tr("No point reconstructed"), this);
  m_pPaneProject->setObjectName("StatusPane315");
  m_pPaneProject->setToolTip(tr("Project status"));
  m_pPaneProject->setFixedWidth(400);
  m_pPaneCoordinates = new QLabel(this);
  m_pPaneCoordinates->setObjectName("StatusPane381");
  m_pPaneCoordinates->setToolTip(tr("Coordinates"));
  m_pPaneCoordinates->setFixedWidth(300);
  statusBar()->addPermanentWidget(m_pPaneProject);
  statusBar()->addPermanentWidget(m_pPaneCoordinates);
  statusBar()->showMessage(tr("Ready"));
}

std::vector<CChildFrame*> CMainFrame::GetChildFrames() const {
  std::vector<CChildFrame*> frames;
  for (QMdiSubWindow* w : m_pMdiArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<CChildFrame*>(w)) frames.push_back(child);
  return frames;
}

CPixoltDoc* CMainFrame::GetFirstDocument() const {
  const auto frames = GetChildFrames();
  return frames.empty() ? nullptr : frames.front()->GetDocument();
}

CChildFrame* CMainFrame::FindChildFrame(const std::string& path) const {
  for (CChildFrame* child : GetChildFrames())
    if (SamePath(child->GetDocument()->GetPathName(), path)) return child;
  return nullptr;
}

CChildFrame* CMainFrame::AddDocument(std::unique_ptr<CPixoltDoc> doc) {
  auto* child = new CChildFrame(std::move(doc));
  m_pMdiArea->addSubWindow(child);
  child->showMaximized();
  m_pMdiArea->setActiveSubWindow(child);
  return child;
}

void CMainFrame::CloseAllDocuments() {
  for (CChildFrame* child : GetChildFrames()) {
    // Closed windows are deleted later; take them out of the area now.
    if (child->close()) m_pMdiArea->removeSubWindow(child);
  }
}

QLabel* CMainFrame::GetStatusPane(int pane) const {
  if (pane == kPaneProject) return m_pPaneProject;
  if (pane == kPaneCoordinates) return m_pPaneCoordinates;
  return nullptr;
}

void CMainFrame::SetStatusText(int pane, const std::string& text) {
  if (QLabel* label = GetStatusPane(pane)) label->setText(QString::fromStdString(text));
}

void CMainFrame::AddRecentFile(const std::string& path) {
  QSettings settings("Pixolt", "Pixolt");
  QStringList files = settings.value("RecentFileList").toStringList();
  const QString file = QString::fromStdString(path);
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kRecentFiles) files.removeLast();
  settings.setValue("RecentFileList", files);
}

void CMainFrame::SetWaitCursor(bool on) {
  if (on) {
    ++m_nWaitCursors;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (m_nWaitCursors > 0) {
    --m_nWaitCursors;
    QApplication::restoreOverrideCursor();
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  for (CChildFrame* child : GetChildFrames()) {
    if (child->GetDocument()->m_bBusy) {
      event->ignore();
      return;
    }
  }
  CloseAllDocuments();
  QMainWindow::closeEvent(event);
}

/*
 * Builds the main window and connects the commands, the open projects and the process output to
 * it. A command from a menu, the ribbon or the welcome page reaches RunCommand, which hands the
 * present state to the command table and then refreshes the actions; a timer repeats that refresh.
 * Documents reach the window through the document host that the constructor installs and the
 * destructor removes. The workspace shows either the welcome page or the project area: AddDocument
 * switches to the projects, and UpdateCommandUI switches back when none is left.
 */
#include "app/main_frame.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include "app/app_menus.h"
#include "app/app_services.h"
#include "app/app_settings.h"
#include "app/child_frame.h"
#include "app/command_actions.h"
#include "app/icons.h"
#include "app/lock_keys.h"
#include "app/maker_info.h"
#include "app/project_panes.h"
#include "app/ribbon_manager.h"
#include "app/visual_styles.h"
#include "process/log.h"
#include "process/status_progress.h"
#include "project/app_rules.h"
#include "project/pixolt_doc.h"
#include "support/profile_keys.h"
#include "support/text_number.h"
#include "ui/image_preview_dlg.h"
#include "ui/images_view.h"
#include "ui/output_pane.h"
#include "ui/progress_bar_widget.h"
#include "ui/progress_dlg.h"
#include "ui/ribbon_bar.h"
#include "ui/ribbon_controls.h"
#include "ui/short_report_dlg.h"
#include "ui/welcome_page.h"

namespace pixolt {

namespace {
// Local ".pxo" and ".check" files among dropped URLs.
QStringList ProjectFiles(const QMimeData* data) {
  // toLocalFile gives an empty string for a URL that is not a local file, so such URLs fail both
  // suffix tests and drop out.
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    const QString path = url.toLocalFile();
    if (path.endsWith(".pxo", Qt::CaseInsensitive) || path.endsWith(".check", Qt::CaseInsensitive))
      files << path;
  }
  return files;
}

// Compares the text exactly: "a/x.pxo" and "./a/x.pxo" count as different files, and so do names
// that differ in case.
bool SamePath(const std::string& a, const std::string& b) {
  return QString::fromStdString(a) == QString::fromStdString(b);
}
const char kRecentFilesKey[] = "RecentFileList";
const char kWindowStateKey[] = "WindowState";
}  // namespace

QString CMainFrame::Title() {
  return QString("Pixolt %1 - %2 - %3 ").arg(PIXOLT_VERSION, app::kMakerName, app::kMakerWeb);
}

// The order of the steps matters: the actions come first because the welcome page, the menus and
// the ribbon are built from them, and the ribbon also takes a menu from m_pMenus.
CMainFrame::CMainFrame(app::AppServices& services, QWidget* parent) : QMainWindow(parent), m_app(services) {
  setObjectName("MainFrame");
  setWindowTitle(Title());
  setWindowIcon(app::ApplicationIcon());
  setAcceptDrops(true);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);

  m_pMdiArea = new QMdiArea(this);
  m_pMdiArea->setViewMode(QMdiArea::TabbedView);
  m_pMdiArea->setTabsClosable(true);
  m_pMdiArea->setTabsMovable(true);
  m_pMdiArea->setDocumentMode(true);

  m_pActions = new CCommandActions(this);
  connect(m_pActions, &CCommandActions::commandTriggered, this, [this](int id) { RunCommand(id); });
  // Without a project the workspace tells a newcomer how to start.
  m_pWelcome = new CWelcomePage(m_pActions->Get(project::commands::ID_FILE_NEW),
                                m_pActions->Get(project::commands::ID_FILE_OPEN),
                                m_pActions->Get(project::commands::ID_PASSPORT_CALIBRATION));
  m_pWorkspace = new QStackedWidget(this);
  m_pWorkspace->addWidget(m_pWelcome);
  m_pWorkspace->addWidget(m_pMdiArea);
  setCentralWidget(m_pWorkspace);
  // Handed over as a function, so that a caller gets the list as it is stored at that moment and
  // not as it was at start-up.
  auto recent = [this] { return GetRecentFiles(); };
  m_pMenus = new CAppMenus(
      *m_pActions, recent, [this](const QString& path) { OpenRecentFile(path); }, this);
  m_pRibbon = new CRibbonManager(*m_pActions, m_pMenus->GetMenu(app::MenuId::VisualStyles), recent, this);
  connect(m_pRibbon, &CRibbonManager::recentFileChosen, this, &CMainFrame::OpenRecentFile);
  // The ribbon takes the menu bar's place.
  setMenuWidget(m_pRibbon->GetRibbon());

  CreateStatusBar();
  CreateOutputPane();
  RegisterCommandHandlers();

  // The background colour button starts with the stored top colour of the 3D view.
  if (CRibbonColorButton* colour = m_pRibbon->GetBackgroundColorButton()) {
    // Keeps a stored value inside the range of a colour channel: 300 becomes 255.
    auto channel = [](const support::ProfileKey& key) {
      return std::clamp(support::LeadingInt(support::GetProfileValue(key)), 0, 255);
    };
    namespace keys = support::keys;
    colour->SetColor(QColor(channel(support::keys::kBackgroundColor2Red),
                            channel(support::keys::kBackgroundColor2Green),
                            channel(support::keys::kBackgroundColor2Blue)));
  }

  // restoreState can place only docks that already exist, so this follows CreateOutputPane. On a
  // first start nothing is stored and the default layout stays.
  const QVariant state = app::OpenAppSettings()->value(kWindowStateKey);
  if (state.isValid()) restoreState(state.toByteArray());

  // This ends in UpdateCommandUI, which uses the workspace, the actions, the output pane and the
  // status bar, so all of them must exist by now.
  SetApplicationLook(m_app.GetApplicationLook());
  project::SetDocumentHost(this);
  // The processes of the documents run in the "Process" dialog.
  ui::InstallQtProgressRunner();

  // The signal also comes when no window is active any more. The child is then null and only the
  // commands are refreshed.
  connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this] {
    // The status pane tells about the project in front.
    if (CChildFrame* child = GetActiveChildFrame())
      if (CPixoltDoc* doc = child->GetViewDocument()) doc->UpdateStatusText();
    UpdateCommandUI();
  });
  // Changes that no signal reports, such as a lock key pressed or a process that has ended, show
  // up at the next tick.
  m_pUpdateTimer = new QTimer(this);
  m_pUpdateTimer->setInterval(kCommandUpdateMs);
  connect(m_pUpdateTimer, &QTimer::timeout, this, [this] {
    UpdateCommandUI();
    UpdateLockIndicators();
  });
  m_pUpdateTimer->start();
  UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
  // Project windows are destroyed after this body; their documents then talk to no window.
  project::SetDocumentHost(nullptr);
  // The output pane is a child of this frame and is deleted with it, so the global sink must let
  // go of it first.
  process::SetOutputSink(nullptr);
  process::SetProgressRunner(nullptr);
  // The handlers belong to this window; clearing them keeps a later command from calling into a
  // destroyed frame.
  for (int id : m_registered) project::commands::SetCommandHandler(id, nullptr);
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  m_pProgress = new CProgressBarWidget(process::StatusProgressBar(), true, bar);
  m_pProgress->setObjectName("StatusProgress1000");
  m_pProgress->setFixedWidth(220);
  bar->addWidget(m_pProgress);
  m_pPaneProject = new QLabel(tr("No point reconstructed"), bar);
  // The object name carries the pane's id, so the label can be found by the number used for it
  // elsewhere.
  m_pPaneProject->setObjectName(QString("StatusPane%1").arg(project::panes::ID_PANE_PROJECT));
  m_pPaneProject->setToolTip(tr("Project status"));
  m_pPaneProject->setFixedWidth(400);
  m_pPaneCoordinates = new QLabel(bar);
  m_pPaneCoordinates->setObjectName(QString("StatusPane%1").arg(project::panes::ID_PANE_COORDINATES));
  m_pPaneCoordinates->setToolTip(tr("Coordinates"));
  m_pPaneCoordinates->setFixedWidth(300);
  // Permanent widgets sit at the right end and stay visible while showMessage displays a text.
  bar->addPermanentWidget(m_pPaneProject);
  bar->addPermanentWidget(m_pPaneCoordinates);
  const char* locks[3] = {"CAP", "NUM", "SCRL"};
  for (int i = 0; i < 3; ++i) {
    m_pLockPanes[i] = new QLabel(locks[i], bar);
    m_pLockPanes[i]->setObjectName(QString("StatusLock") + locks[i]);
    m_pLockPanes[i]->setAlignment(Qt::AlignCenter);
    m_pLockPanes[i]->setMinimumWidth(36);
    // Greyed until UpdateLockIndicators has read the keyboard.
    m_pLockPanes[i]->setEnabled(false);
    bar->addPermanentWidget(m_pLockPanes[i]);
  }
  bar->showMessage(tr("Ready"));
  UpdateLockIndicators();
}

void CMainFrame::UpdateLockIndicators() {
  const std::optional<app::LockKeys> keys = app::ReadLockKeys();
  // When the keyboard cannot be asked, keys is empty and all three indicators are greyed.
  const bool on[3] = {keys && keys->caps, keys && keys->num, keys && keys->scroll};
  for (int i = 0; i < 3; ++i) m_pLockPanes[i]->setEnabled(on[i]);  // greyed when off
}

// The pane becomes the sink for process output as the last step, once it has its place in the
// window.
void CMainFrame::CreateOutputPane() {
  m_pOutput = new COutputWnd(this);
  addDockWidget(Qt::BottomDockWidgetArea, m_pOutput);
  resizeDocks({m_pOutput}, {kOutputHeight}, Qt::Vertical);
  process::SetOutputSink(m_pOutput);
}

QWidget* CMainFrame::GetWelcomePage() const {
  return m_pWelcome;
}

bool CMainFrame::IsWelcomeShown() const {
  return m_pWorkspace->currentWidget() == m_pWelcome;
}

std::vector<CChildFrame*> CMainFrame::GetChildFrames() const {
  std::vector<CChildFrame*> frames;
  // Creation order makes the first entry the project opened earliest, whichever window is in
  // front; GetFirstDocument relies on this.
  for (QMdiSubWindow* w : m_pMdiArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<CChildFrame*>(w)) frames.push_back(child);
  return frames;
}

CPixoltDoc* CMainFrame::GetFirstDocument() const {
  const auto frames = GetChildFrames();
  return frames.empty() ? nullptr : frames.front()->GetDocument();
}

CChildFrame* CMainFrame::GetActiveChildFrame() const {
  // The current sub-window stays current while a dialog has the focus.
  return qobject_cast<CChildFrame*>(m_pMdiArea->currentSubWindow());
}

CChildFrame* CMainFrame::FindChildFrame(const std::string& path) const {
  for (CChildFrame* child : GetChildFrames())
    if (SamePath(child->GetDocument()->GetPathName(), path)) return child;
  return nullptr;
}

CChildFrame* CMainFrame::AddDocument(std::unique_ptr<CPixoltDoc> doc) {
  // The project area goes on screen first: a window added to a hidden area is never activated.
  m_pWorkspace->setCurrentWidget(m_pMdiArea);
  // The child frame takes over the document; from here on the document is reached through the
  // child.
  auto* child = new CChildFrame(std::move(doc));
  // One project is open at a time: a view shown for the first time closes the others.
  app::OnViewFirstShown(child->GetView(), [this](CPixoltDoc* keep) { m_app.KeepOnlyProject(keep); });
  // The callback above is attached before the window is shown, otherwise the first showing would
  // be missed.
  m_pMdiArea->addSubWindow(child);
  child->showMaximized();
  m_pMdiArea->setActiveSubWindow(child);
  // Activation is not reported while the frame is still hidden (a project named at start-up).
  if (CPixoltDoc* doc = child->GetViewDocument()) doc->UpdateStatusText();
  UpdateCommandUI();
  return child;
}

// Goes on after a refusal: with three windows and a Cancel in the second, the first and third
// close and the result is false. GetChildFrames returns a separate list, so removing windows does
// not disturb the loop.
bool CMainFrame::CloseAllDocuments() {
  bool all = true;
  for (CChildFrame* child : GetChildFrames()) {
    // Closed windows are deleted later; take them out of the area now.
    if (child->close())
      m_pMdiArea->removeSubWindow(child);
    else
      all = false;
  }
  return all;
}

// Stops at the first Cancel and drops the answers already given. If the first window was answered
// and the second cancelled, the first asks again at its next close.
bool CMainFrame::ConfirmCloseAll() {
  for (CChildFrame* child : GetChildFrames()) {
    if (!child->ConfirmClose()) {
      ForgetCloseConfirmations();
      return false;
    }
  }
  return true;
}

void CMainFrame::ForgetCloseConfirmations() {
  for (CChildFrame* child : GetChildFrames()) child->ForgetCloseConfirmation();
}

QLabel* CMainFrame::GetStatusPane(project::panes::StatusPane pane) const {
  switch (pane) {
    case project::panes::ID_PANE_PROJECT:
      return m_pPaneProject;
    case project::panes::ID_PANE_COORDINATES:
      return m_pPaneCoordinates;
  }
  // Reached for an id without a pane; SetStatusText tests for this null and then does nothing.
  return nullptr;
}

QMenu* CMainFrame::GetMenu(app::MenuId id) const {
  return m_pMenus->GetMenu(id);
}

QMenu* CMainFrame::GetCurrentMenu() const {
  return GetMenu(GetActiveChildFrame() ? app::MenuId::Project : app::MenuId::NoProject);
}

// The state is built afresh on each call and holds no document when no project window is active.
project::commands::CommandState CMainFrame::GetCommandState() const {
  project::commands::CommandState state;
  if (CChildFrame* child = GetActiveChildFrame()) {
    state.doc = child->GetViewDocument();
    state.measuring = child->IsMeasuring();
  }
  // isVisibleTo leaves aside whether the frame itself is on screen, so the pane does not count as
  // hidden while the frame is still hidden at start-up.
  state.outputVisible = m_pOutput->isVisibleTo(this);
  state.statusBarVisible = statusBar()->isVisibleTo(this);
  state.applicationLook = m_app.GetApplicationLook();
  return state;
}

void CMainFrame::UpdateCommandUI() {
  // Closed windows are noticed here, so the welcome page returns at the next refresh after the
  // last project has gone.
  if (GetChildFrames().empty()) m_pWorkspace->setCurrentWidget(m_pWelcome);
  m_pActions->Update(GetCommandState());
}

// The state is read at the moment of the call, not taken from the last timer tick. The refresh
// comes afterwards because a handler can change what is enabled.
bool CMainFrame::RunCommand(int id) {
  const bool ran = project::commands::ExecuteCommand(id, GetCommandState());
  UpdateCommandUI();
  return ran;
}

void CMainFrame::SetApplicationLook(int look) {
  SetWaitCursor(true);
  // The style applied can differ from the one asked for. The returned value is what the
  // application keeps and the settings store, so the next start uses a style that exists.
  const int applied = app::ApplyVisualStyle(look);
  // The area holds its own copy of the brush, so it is set again from the palette after the style
  // has changed.
  m_pMdiArea->setBackground(QApplication::palette().brush(QPalette::Dark));
  m_app.SetApplicationLook(applied);
  // Redraw everything in the new colours.
  for (QWidget* w : QApplication::topLevelWidgets()) w->update();
  app::OpenAppSettings()->setValue(app::kApplicationLookKey, applied);
  SetWaitCursor(false);
  UpdateCommandUI();
}

QStringList CMainFrame::GetRecentFiles() const {
  return app::OpenAppSettings()->value(kRecentFilesKey).toStringList();
}

void CMainFrame::OpenRecentFile(const QString& path) {
  // This test comes first so that a refusal to open anything now does not cost the entry its place
  // in the list.
  if (!project::CanOpen(GetFirstDocument())) return;
  if (m_app.OpenDocumentFile(path.toStdString())) return;
  // Reached when opening failed. The list is read again here, so changes made during the attempt
  // are kept.
  const std::unique_ptr<QSettings> settings = app::OpenAppSettings();
  QStringList files = settings->value(kRecentFilesKey).toStringList();
  files.removeAll(path);
  settings->setValue(kRecentFilesKey, files);
}

void CMainFrame::SetStatusText(project::panes::StatusPane pane, const std::string& text) {
  if (QLabel* label = GetStatusPane(pane)) label->setText(QString::fromStdString(text));
}

void CMainFrame::SetPointSize(double size) {
  // The slider takes whole numbers: a size of 2.6 sets it to 3. Without a slider the call does
  // nothing.
  if (CRibbonSlider* slider = m_pRibbon->GetPointSizeSlider()) slider->SetPos(qRound(size));
}

void CMainFrame::AddRecentFile(const std::string& path) {
  const std::unique_ptr<QSettings> settings = app::OpenAppSettings();
  QStringList files = settings->value(kRecentFilesKey).toStringList();
  const QString file = QString::fromStdString(path);
  // Removing the path before putting it in front avoids duplicates. With A, B, C, D stored, adding
  // C gives C, A, B, D, while adding E gives E, A, B, C.
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kRecentFiles) files.removeLast();
  settings->setValue(kRecentFilesKey, files);
}

void CMainFrame::SetWaitCursor(bool on) {
  if (on) {
    // Qt stacks override cursors, so calls can be nested, and the wait cursor goes when the last
    // one is undone. The counter lets an extra call with false pass without removing a cursor set
    // elsewhere.
    ++m_nWaitCursors;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (m_nWaitCursors > 0) {
    --m_nWaitCursors;
    QApplication::restoreOverrideCursor();
  }
}

void CMainFrame::HideImagePreview() {
  if (auto* preview = CFloatingImagePreviewDlg::Instance()) preview->hide();
}

void CMainFrame::RefreshImages(CPixoltDoc& doc) {
  ui::RefreshImagesPanes(doc);
}

void CMainFrame::ShowShortReport(const std::vector<std::string>& lines) {
  CShortReportDlg dlg(this);
  dlg.m_arrLines = lines;
  dlg.exec();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Nothing closes while a process runs on a project.
  for (CChildFrame* child : GetChildFrames()) {
    // Every project is checked before any is closed, so a busy one leaves the others open too.
    if (child->GetDocument()->m_bBusy) {
      event->ignore();
      return;
    }
  }
  // A project whose save question was cancelled stays open, and so does the program.
  if (!CloseAllDocuments()) {
    event->ignore();
    return;
  }
  // The layout is stored once it is certain that the window closes; a refused close leaves the
  // stored layout as it was.
  app::OpenAppSettings()->setValue(kWindowStateKey, saveState());
  QMainWindow::closeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers a drop only where the drag was accepted, so drags without a project file are
  // turned away here.
  if (!ProjectFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QStringList files = ProjectFiles(event->mimeData());
  // The question whether a project may be opened is asked once for the whole drop, before the
  // first file.
  if (files.isEmpty() || !project::CanOpen(GetFirstDocument())) return;
  event->acceptProposedAction();
  for (const QString& file : files) m_app.OpenDocumentFile(file.toStdString());
}

}  // namespace pixolt

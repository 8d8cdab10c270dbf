/*
 * Builds the two menu bars and the visual styles menu once, in the constructor, and hands them out
 * by id. Commands come from m_actions by number, so the menus here decide only grouping and order.
 * Recent files are the exception: their entries are created here, separately for each File menu,
 * and rebuilt whenever that menu is about to open.
 */
#include "app/app_menus.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "app/command_actions.h"
#include "project/commands.h"

namespace pixolt {

using namespace project::commands;

namespace {
// This property marks the entries made for recent files, so a refresh can delete them and leave
// the other actions in place.
const char kRecentEntry[] = "recentEntry";

// The name follows the enumerator's number, for example Menu2 for value 2, so reordering
// app::MenuId changes the object names.
QString MenuObjectName(app::MenuId id) {
  return QString("Menu%1").arg(static_cast<int>(id));
}
}  // namespace

CAppMenus::CAppMenus(CCommandActions& actions, std::function<QStringList()> recentFiles,
                     std::function<void(const QString&)> openRecent, QWidget* parent)
    : QObject(parent),
      m_actions(actions),
      m_fnRecentFiles(std::move(recentFiles)),
      m_fnOpenRecent(std::move(openRecent)),
      m_pParent(parent) {
  // The styles menu has to come first: AddViewMenuStart takes its actions from m_pStyles while
  // both bars are being built.
  m_pStyles = BuildStylesMenu(tr("Visual Styles"));
  m_pStyles->setObjectName(MenuObjectName(app::MenuId::VisualStyles));
  m_pNoProject = BuildNoProjectMenu();
  m_pNoProject->setObjectName(MenuObjectName(app::MenuId::NoProject));
  m_pProject = BuildProjectMenu();
  m_pProject->setObjectName(MenuObjectName(app::MenuId::Project));
}

QMenu* CAppMenus::GetMenu(app::MenuId id) const {
  switch (id) {
    case app::MenuId::NoProject:
      return m_pNoProject;
    case app::MenuId::Project:
      return m_pProject;
    case app::MenuId::VisualStyles:
      return m_pStyles;
  }
  // Reached only for a value outside the enumerators above. Leaving out a default case lets the
  // compiler warn when a new one is not handled.
  return nullptr;
}

QMenu* CAppMenus::BuildStylesMenu(const QString& title) {
  // The parent widget owns the menu and deletes it, as it does the two bars.
  auto* menu = new QMenu(title, m_pParent);
  for (const VisualStyleName& style : VisualStyleNames()) menu->addAction(m_actions.Get(style.id));
  return menu;
}

QMenu* CAppMenus::AddFileMenu(QMenu* bar, bool project) {
  QMenu* file = bar->addMenu(tr("&File"));
  file->addAction(m_actions.Get(ID_FILE_NEW));
  file->addAction(m_actions.Get(ID_FILE_OPEN));
  file->addAction(m_actions.Get(ID_FILE_CLOSE));
  if (project) file->addAction(m_actions.Get(ID_FILE_SAVE));
  // The recent files go here, refreshed each time the menu opens.
  QAction* recentEnd = file->addSeparator();
  // RefreshRecentEntries finds its insertion point by this name, so the two strings must stay the
  // same.
  recentEnd->setObjectName("RecentFilesEnd");
  if (project) {
    file->addAction(m_actions.Get(ID_EXPORT_MODEL));
    file->addSeparator();
  }
  file->addAction(m_actions.Get(ID_APP_EXIT));
  // With this object as context, Qt drops the connection when either it or the menu is destroyed.
  connect(file, &QMenu::aboutToShow, this, [this, file] { RefreshRecentEntries(file); });
  // The first fill puts the entries in place before the menu has ever been opened.
  RefreshRecentEntries(file);
  return file;
}

void CAppMenus::RefreshRecentEntries(QMenu* file) {
  QAction* end = nullptr;
  // actions() returns a list of its own, so deleting an action, which also takes it out of the
  // menu, does not disturb the loop. That list then holds dangling pointers, which is why the next
  // loop fetches a new one.
  for (QAction* a : file->actions()) {
    if (a->property(kRecentEntry).toBool()) delete a;
  }
  for (QAction* a : file->actions())
    if (a->objectName() == "RecentFilesEnd") end = a;
  const QStringList files = m_fnRecentFiles ? m_fnRecentFiles() : QStringList();
  for (int i = 0; i < files.size() && i < kRecentFiles; ++i) {
    // The first file becomes "&1 " followed by its path, which makes the digit its keyboard
    // shortcut in the open menu.
    auto* entry = new QAction(QString("&%1 %2").arg(i + 1).arg(files[i]), file);
    entry->setObjectName(QString("Command%1").arg(ID_FILE_MRU_FIRST + i));
    entry->setProperty(kRecentEntry, true);
    // Capturing path by value copies the string, although path is a reference here. The handler
    // runs long after files has gone out of scope.
    const QString& path = files[i];
    connect(entry, &QAction::triggered, this, [this, path] {
      if (m_fnOpenRecent) m_fnOpenRecent(path);
    });
    // Each entry goes directly before the separator and so after the previous one, which keeps the
    // order of the list.
    file->insertAction(end, entry);
  }
}

QMenu* CAppMenus::AddViewMenuStart(QMenu* bar) {
  QMenu* view = bar->addMenu(tr("&View"));
  QMenu* panes = view->addMenu(tr("&Toolbars and Docking Windows"));
  panes->addAction(m_actions.Get(ID_VIEW_OUTPUTWND));
  view->addAction(m_actions.Get(ID_VIEW_STATUS_BAR));
  QMenu* looks = view->addMenu(tr("&Application Look"));
  // These are the same QAction objects as in the styles menu, not copies, so a check mark or
  // disabled state shows in both places. Adding them does not change who owns them.
  for (QAction* a : m_pStyles->actions()) looks->addAction(a);
  return view;
}

QMenu* CAppMenus::BuildNoProjectMenu() {
  // The bar is itself a QMenu, and its submenus are the top-level titles.
  auto* bar = new QMenu(m_pParent);
  AddFileMenu(bar, false);
  AddViewMenuStart(bar);
  QMenu* tools = bar->addMenu(tr("&Tools"));
  tools->addAction(m_actions.Get(ID_TEST_GPU));
  QMenu* help = bar->addMenu(tr("&Help"));
  help->addAction(m_actions.Get(ID_APP_ABOUT));
  help->addAction(m_actions.Get(ID_HELP_TUTORIAL));
  return bar;
}

QMenu* CAppMenus::BuildProjectMenu() {
  auto* bar = new QMenu(m_pParent);
  // A 0 in the list stands for a separator, so no command may have that number. {ID_WINDOW_SPLIT,
  // 0, ID_VIEW_BUNDLEMODEL} gives two commands with a line between them.
  auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
    for (int id : ids) {
      if (id == 0)
        menu->addSeparator();
      else
        menu->addAction(m_actions.Get(id));
    }
  };
  AddFileMenu(bar, true);
  QMenu* view = AddViewMenuStart(bar);
  // These follow the entries that AddViewMenuStart has already put in, so the shared ones stay on
  // top in both bars.
  add(view, {ID_WINDOW_SPLIT, 0, ID_VIEW_BUNDLEMODEL, ID_VIEW_TEXTURES, ID_VIEW_CAMERAPOSITIONS,
             ID_SHOWHIDE_MODELS, 0, ID_ANAGLYPH, ID_COLOR_BY_ELEVATION});
  add(bar->addMenu(tr("W&orkFlow")),
      {ID_WORKFLOW_ADDIMAGES, 0, ID_WORKFLOW_DOBUNDLE, ID_WORKFLOW_GCP, ID_WORKFLOW_SCALEMODEL,
       ID_WORKFLOW_VIEWBUNDLEREPORT, 0, ID_WORKFLOW_RUNRECONSTRUCTIONFROMSINGLEIMAGES,
       ID_WORKFLOW_RUNRECONSTRUCTION, 0, ID_WORKFLOW_BUILDMESH, ID_WORKFLOW_CLEAN, ID_WORKFLOW_BUILDFOTRIX,
       ID_WORKFLOW_VIEWFOTRIXMODEL, ID_WORKFLOW_SCALEORTHO});
  add(bar->addMenu(tr("&Window")), {ID_WINDOW_NEW, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_ARRANGE,
                                    0, ID_WINDOW_SWITCHBCKCOLOR});
  add(bar->addMenu(tr("&Help")), {ID_APP_ABOUT, ID_USER_DATA, ID_PROJECT_INFO});
  add(bar->addMenu(tr("Other")), {ID_SHOWHIDE_MODELS, ID_POINTSDIMSLIDER, ID_PASSPORT_CALIBRATION});
  QMenu* views = bar->addMenu(tr("3dviews"));
  for (int id : ViewPresetIds()) views->addAction(m_actions.Get(id));
  add(bar->addMenu(tr("&Tools")), {ID_TEST_GPU, ID_VIEW_GPU_STATUS, ID_MEASURE_DISTANCE});
  return bar;
}

}  // namespace pixolt

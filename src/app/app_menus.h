#pragma once
// The two menus of the main frame, built from the command actions: 128 while no project window
// is active, 130 while one is. The ribbon stands in for the menu bar on screen; these menus are
// the command list (and give the application look submenu and the "Visual Styles" menu 200).

#include <QObject>
#include <QStringList>
#include <functional>

class QMenu;
class QWidget;

namespace pixolt {

class CCommandActions;

namespace app {

// The menus of the main frame by their old resource ids; the ids also name the menu objects.
enum class MenuId : int {
  NoProject = 128,     // while no project window is active
  Project = 130,       // while one is
  VisualStyles = 200,  // "Visual Styles"
};

}  // namespace app

class CAppMenus : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRecentFiles = 4;

  // `recentFiles` gives the recent-file list whenever a File menu opens; `openRecent` opens an
  // entry of it.
  CAppMenus(CCommandActions& actions, std::function<QStringList()> recentFiles,
            std::function<void(const QString&)> openRecent, QWidget* parent);

  QMenu* GetMenu(app::MenuId id) const;

 private:
  QMenu* BuildNoProjectMenu();
  QMenu* BuildProjectMenu();
  QMenu* BuildStylesMenu(const QString& title);
  QMenu* AddFileMenu(QMenu* bar, bool project);
  QMenu* AddViewMenuStart(QMenu* bar);
  void RefreshRecentEntries(QMenu* file);

  CCommandActions& m_actions;
  std::function<QStringList()> m_fnRecentFiles;
  std::function<void(const QString&)> m_fnOpenRecent;
  QWidget* m_pParent;
  QMenu* m_pNoProject = nullptr;
  QMenu* m_pProject = nullptr;
  QMenu* m_pStyles = nullptr;
};

}  // namespace pixolt

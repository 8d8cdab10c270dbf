#pragma once
// One QAction per command of the table: menu text, tooltip, accelerator, icon, check mark.
// Menus, ribbon and keys all use these actions, so a command is enabled, ticked and run the
// same way wherever it is reached.

#include <QObject>
#include <map>

#include "project/commands.h"

class QAction;
class QActionGroup;
class QWidget;

namespace pixolt {

class CCommandActions : public QObject {
  Q_OBJECT
 public:
  // The actions are added to `owner`, so that their accelerators work in its window.
  explicit CCommandActions(QWidget* owner);

  // Null for an id that is not in the table.
  QAction* Get(int id) const;
  // Enables and ticks every action by the table's rules.
  void Update(const project::commands::CommandState& state);

 signals:
  void commandTriggered(int id);

 private:
  std::map<int, QAction*> m_actions;
  QActionGroup* m_pStyles = nullptr;
};

}  // namespace pixolt

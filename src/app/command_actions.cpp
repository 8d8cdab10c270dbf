/*
 * Turns the command table into one QAction per entry and keeps the actions in step with the
 * program's state. The constructor builds them and forwards each trigger as commandTriggered with
 * the command's id; Update then recomputes enabled states and ticks from the same table.
 */
#include "app/command_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QWidget>

#include "app/icons.h"

namespace pixolt {

CCommandActions::CCommandActions(QWidget* owner) : QObject(owner) {
  m_pStyles = new QActionGroup(this);
  m_pStyles->setExclusive(true);
  for (const project::commands::Command& c : project::commands::AllCommands()) {
    const QString text = QString::fromUtf8(*c.menuText ? c.menuText : c.ribbonText);
    auto* action = new QAction(app::CommandIcon(c.icon), text, this);
    action->setObjectName(QString("Command%1").arg(c.id));
    action->setData(c.id);
    const QString tooltip = QString::fromStdString(project::commands::CommandTooltip(c.id));
    if (!tooltip.isEmpty()) {
      action->setToolTip(tooltip);
      action->setStatusTip(tooltip);
    }
    if (*c.accelerator) action->setShortcut(QKeySequence(QString::fromUtf8(c.accelerator)));
    if (c.checked) action->setCheckable(true);
    if (c.radio) m_pStyles->addAction(action);
    // Until the first Update the actions follow a default state.
    action->setEnabled(project::commands::IsEnabled(c, project::commands::CommandState{}));
    const int id = c.id;
    connect(action, &QAction::triggered, this, [this, id] { emit commandTriggered(id); });
    owner->addAction(action);
    m_actions[id] = action;
  }
}

QAction* CCommandActions::Get(int id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

void CCommandActions::Update(const project::commands::CommandState& state) {
  for (const project::commands::Command& c : project::commands::AllCommands()) {
    // at() throws on an unknown id; the constructor made an action for each table entry.
    QAction* action = m_actions.at(c.id);
    action->setEnabled(project::commands::IsEnabled(c, state));
    // Takes the tick from the state, whatever a click toggled; setChecked does not emit triggered,
    // so no command runs.
    if (c.checked) action->setChecked(c.checked(state));
  }
}

}  // namespace pixolt

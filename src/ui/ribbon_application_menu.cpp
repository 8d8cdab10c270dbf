/*
 * Lays out a menu as one large panel: commands on the left, recent files on the right and an
 * optional button at the bottom. The panel is the menu's single action, so its buttons must close
 * the menu themselves before they act. Command buttons mirror a QAction and trigger it, while
 * recent entries emit recentFileChosen with the full path. The recent list comes from a callback
 * that is asked again whenever the menu is about to show.
 */
#include "ui/ribbon_application_menu.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace pixolt {

CRibbonApplicationMenu::CRibbonApplicationMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  setObjectName("RibbonApplicationMenu");
  auto* body = m_pBody = new QWidget(this);
  auto* outer = new QVBoxLayout(body);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* columns = new QHBoxLayout;
  m_pCommands = new QVBoxLayout;
  m_pCommands->setSpacing(1);
  m_pCommands->setAlignment(Qt::AlignTop);
  columns->addLayout(m_pCommands);
  auto* line = new QFrame(body);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  columns->addWidget(line);
  // A widget and not a bare layout, because SetRecentList fixes the column's width through it.
  auto* right = new QWidget(body);
  m_pRecent = new QVBoxLayout(right);
  m_pRecent->setContentsMargins(0, 0, 0, 0);
  m_pRecent->setSpacing(1);
  m_pRecent->setAlignment(Qt::AlignTop);
  m_pRecentTitle = new QLabel(right);
  QFont bold = m_pRecentTitle->font();
  bold.setBold(true);
  m_pRecentTitle->setFont(bold);
  m_pRecent->addWidget(m_pRecentTitle);
  columns->addWidget(right);
  outer->addLayout(columns);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  outer->addLayout(bottom);
  // A hidden placeholder that holds the position until SetBottomCommand puts a real button there.
  m_pBottomButton = new QToolButton(body);
  m_pBottomButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_pBottomButton->setIconSize(QSize(16, 16));
  m_pBottomButton->hide();
  bottom->addWidget(m_pBottomButton);

  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(body);
  addAction(action);
  connect(this, &QMenu::aboutToShow, this, &CRibbonApplicationMenu::RefreshRecent);
}

// Returns a button without a parent, which the caller has to place. The click handler keeps the
// plain action pointer, so the action must outlive the button.
QToolButton* CRibbonApplicationMenu::MakeButton(QAction* action, int iconSize) {
  auto* button = new QToolButton;
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIconSize(QSize(iconSize, iconSize));
  button->setAutoRaise(true);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Like setDefaultAction, but the menu closes before the command runs (it may open a dialog).
  auto sync = [button, action] {
    button->setText(action->text());
    button->setIcon(action->icon());
    button->setToolTip(action->toolTip());
    button->setEnabled(action->isEnabled());
  };
  sync();
  // The button is the context object, so deleting it also ends this connection.
  connect(action, &QAction::changed, button, sync);
  connect(button, &QToolButton::clicked, this, [this, action] {
    close();
    action->trigger();
  });
  return button;
}

void CRibbonApplicationMenu::AddCommand(QAction* action) {
  QToolButton* button = MakeButton(action, 32);
  button->setParent(m_pBody);
  m_pCommands->addWidget(button);
  m_commandButtons.push_back(button);
}

void CRibbonApplicationMenu::AddCommandSeparator() {
  auto* line = new QFrame(m_pBody);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  m_pCommands->addWidget(line);
}

// Takes the place of the placeholder, or of the button from an earlier call, so there is at most
// one bottom command.
void CRibbonApplicationMenu::SetBottomCommand(QAction* action) {
  QToolButton* made = MakeButton(action, 16);
  m_pBottomButton->parentWidget()->layout()->replaceWidget(m_pBottomButton, made);
  delete m_pBottomButton;
  m_pBottomButton = made;
  m_pBottomButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CRibbonApplicationMenu::SetRecentList(const QString& title, int width,
                                           std::function<QStringList()> source) {
  m_pRecentTitle->setText(title);
  m_pRecentTitle->parentWidget()->setFixedWidth(width);
  m_fnRecent = std::move(source);
  // Fills the column at once, without waiting for the first opening.
  RefreshRecent();
}

void CRibbonApplicationMenu::RefreshRecent() {
  // Deleting a button also takes it out of the layout, so the title label stays as the first item.
  for (QToolButton* b : m_recentButtons) delete b;
  m_recentButtons.clear();
  // Until a source is set, the column holds just its title.
  if (!m_fnRecent) return;
  QWidget* right = m_pRecentTitle->parentWidget();
  int number = 1;
  for (const QString& path : m_fnRecent()) {
    auto* button = new QToolButton(right);
    // A first path of jobs/wall.dat becomes "&1 wall.dat", where the ampersand makes 1 the access
    // key; the tooltip keeps the full path.
    button->setText(QString("&%1 %2").arg(number++).arg(QFileInfo(path).fileName()));
    button->setToolTip(path);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The path is captured by value because the list returned by the callback is gone when the
    // click comes.
    connect(button, &QToolButton::clicked, this, [this, path] {
      close();
      emit recentFileChosen(path);
    });
    m_pRecent->addWidget(button);
    m_recentButtons.push_back(button);
  }
}

}  // namespace pixolt

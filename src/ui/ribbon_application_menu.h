#pragma once
// The menu of the ribbon's application button: commands on the left, the recent documents on
// the right, and a bottom button (Exit).

#include <QMenu>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pixolt {

class CRibbonApplicationMenu : public QMenu {
  Q_OBJECT
 public:
  explicit CRibbonApplicationMenu(const QString& title, QWidget* parent = nullptr);

  // A command on the left, shown as the action shows itself (text, icon, enabled).
  void AddCommand(QAction* action);
  void AddCommandSeparator();
  // The button at the bottom right.
  void SetBottomCommand(QAction* action);
  // The list on the right: its title and width, and where its entries come from (asked each
  // time the menu opens).
  void SetRecentList(const QString& title, int width, std::function<QStringList()> source);

  const std::vector<QToolButton*>& GetCommandButtons() const { return m_commandButtons; }
  QToolButton* GetBottomButton() const { return m_pBottomButton; }
  QLabel* GetRecentTitle() const { return m_pRecentTitle; }
  const std::vector<QToolButton*>& GetRecentButtons() const { return m_recentButtons; }
  // Fills the recent list now (the menu does it itself when it opens).
  void RefreshRecent();

 signals:
  void recentFileChosen(const QString& path);

 private:
  QToolButton* MakeButton(QAction* action, int iconSize);

  QWidget* m_pBody = nullptr;
  QVBoxLayout* m_pCommands = nullptr;
  QVBoxLayout* m_pRecent = nullptr;
  QLabel* m_pRecentTitle = nullptr;
  QToolButton* m_pBottomButton = nullptr;
  std::vector<QToolButton*> m_commandButtons;
  std::vector<QToolButton*> m_recentButtons;
  std::function<QStringList()> m_fnRecent;
};

}  // namespace pixolt

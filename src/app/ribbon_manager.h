#pragma once
// Builds the main frame's ribbon from the command table and finds its elements again by
// category, panel and index.

#include <QObject>
#include <QStringList>
#include <functional>

class QMenu;
class QToolButton;
class QWidget;

namespace pixolt {

class CCommandActions;
class CRibbonApplicationMenu;
class CRibbonBar;
class CRibbonColorButton;
class CRibbonSlider;

class CRibbonManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPointSizeMin = 1;
  static constexpr int kPointSizeMax = 5;
  static constexpr int kRecentWidth = 300;

  // `stylesMenu` is menu 200; `recentFiles` lists the recent documents of the application menu.
  CRibbonManager(CCommandActions& actions, QMenu* stylesMenu, std::function<QStringList()> recentFiles,
                 QWidget* parent);

  CRibbonBar* GetRibbon() const { return m_pRibbon; }
  CRibbonApplicationMenu* GetApplicationMenu() const { return m_pApplicationMenu; }
  QWidget* FindElement(const QString& category, const QString& panel, int index) const;
  // "View"/"View" element 5 and "View"/"Windows" element 2.
  CRibbonSlider* GetPointSizeSlider() const;
  CRibbonColorButton* GetBackgroundColorButton() const;
  QToolButton* GetVisualStylesButton() const { return m_pStylesButton; }

 signals:
  void recentFileChosen(const QString& path);

 private:
  void BuildApplicationButton(std::function<QStringList()> recentFiles);
  void BuildMainCategory();
  void BuildViewCategory();
  void BuildTabRow(QMenu* stylesMenu);
  // A ribbon button for a command with the table's ribbon text, tooltip and icon.
  QWidget* Button(int id, bool large);

  CCommandActions& m_actions;
  CRibbonBar* m_pRibbon = nullptr;
  CRibbonApplicationMenu* m_pApplicationMenu = nullptr;
  QToolButton* m_pStylesButton = nullptr;
};

}  // namespace pixolt

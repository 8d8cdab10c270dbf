#pragma once
// The elements of the ribbon. Each shows its own text, tooltip and icon but follows a command
// action: enabled and checked as the action is, and a click triggers the action, so that menus,
// accelerators and ribbon run one command the same way.

#include <QColor>
#include <QIcon>
#include <QToolButton>
#include <QWidget>

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QSlider;

namespace pixolt {

namespace ui {
// Makes `button` follow `command` (enabled, checkable, checked) and trigger it when clicked.
void FollowCommand(QAbstractButton* button, QAction* command);

// A button of the ribbon: large (32-pixel icon, text under it, wrapped on two lines when long)
// or small (16-pixel icon, text beside it). The command text is kept in the property
// "ribbonText", as given.
QToolButton* CreateRibbonButton(QAction* command, const QString& text, const QString& tooltip,
                                const QIcon& icon, bool large, QWidget* parent = nullptr);
QCheckBox* CreateRibbonCheckBox(QAction* command, const QString& text, const QString& tooltip,
                                QWidget* parent = nullptr);
QLabel* CreateRibbonLabel(const QString& text, QWidget* parent = nullptr);

// A menu entry with its own text and icon that follows and triggers `command` (the application
// button's menu and the tab row use these).
QAction* CreateProxyAction(QAction* command, const QString& text, const QIcon& icon, QObject* parent);
}  // namespace ui

// A slider with zoom buttons (one step down, one step up) on either side.
class CRibbonSlider : public QWidget {
  Q_OBJECT
 public:
  CRibbonSlider(int width, int minimum, int maximum, QWidget* parent = nullptr);

  QSlider* GetSlider() const { return m_pSlider; }
  int GetPos() const;
  // Sets the position without emitting positionChanged; false (and nothing changes) when the
  // value lies outside the range.
  bool SetPos(int position);
  int GetRangeMin() const;
  int GetRangeMax() const;

 signals:
  // The user moved the slider or pressed a zoom button.
  void positionChanged(int position);

 private:
  QSlider* m_pSlider = nullptr;
  QToolButton* m_pZoomOut = nullptr;
  QToolButton* m_pZoomIn = nullptr;
};

// A colour button: its swatch shows the current colour; the drop-down offers a palette and a
// "More colors..." button with the full colour dialog. No automatic colour.
class CRibbonColorButton : public QToolButton {
  Q_OBJECT
 public:
  CRibbonColorButton(const QString& text, const QIcon& icon, QWidget* parent = nullptr);

  QColor GetColor() const { return m_color; }
  void SetColor(const QColor& color);
  QToolButton* GetMoreColorsButton() const { return m_pMoreColors; }
  // The colour cells of the drop-down, in palette order.
  const std::vector<QToolButton*>& GetPaletteButtons() const { return m_cells; }

 signals:
  // The user picked a colour (from the palette or the colour dialog).
  void colorChosen(const QColor& color);

 private:
  void Choose(const QColor& color);
  void UpdateSwatch();

  QColor m_color = QColor(0, 32, 64);
  QIcon m_baseIcon;
  QToolButton* m_pMoreColors = nullptr;
  std::vector<QToolButton*> m_cells;
};

}  // namespace pixolt

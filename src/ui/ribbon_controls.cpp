/*
 * Makes the ribbon's controls and keeps them in step with their commands. The command holds the
 * state: its changes are copied to the control, and a click triggers the command and then copies
 * the state back. The slider and the colour button keep their own value instead; setting it from
 * code through SetPos or SetColor is silent, while a user's choice is announced by a signal.
 */
#include "ui/ribbon_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace pixolt {

namespace {

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kLargeButtonWidth = 64;
// Shared by the controls that stack in a ribbon column; the panel's content height has to hold
// three of them.
constexpr int kSmallButtonHeight = 22;

// Long texts of large buttons go on two lines, broken at the blank nearest the middle.
QString WrapForLargeButton(const QString& text) {
  if (text.size() <= 9) return text;
  int best = -1;
  for (int i = 0; i < text.size(); ++i)
    if (text[i] == ' ' && (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
      best = i;
  // A single long word stays whole and widens the button.
  if (best < 0) return text;
  QString wrapped = text;
  wrapped[best] = '\n';
  return wrapped;
}

// Forty colours in eight columns: greys, then hues in four brightness rows.
std::vector<QColor> PaletteColours() {
  std::vector<QColor> colours;
  // From white to black: 255, then 219 (255 - 36), 183 and so on down to 0.
  for (int i = 0; i < 8; ++i) colours.push_back(QColor::fromHsv(0, 0, 255 - i * 255 / 7));
  // Four rows of eight hues, 45 degrees apart. The brightest row gets a lower saturation (120
  // instead of 220), which makes it pale.
  for (int value : {255, 200, 140, 80})
    for (int hue = 0; hue < 360; hue += 45)
      colours.push_back(QColor::fromHsv(hue, value == 255 ? 120 : 220, value));
  return colours;
}

}  // namespace

void ui::FollowCommand(QAbstractButton* button, QAction* command) {
  auto sync = [button, command] {
    button->setEnabled(command->isEnabled());
    // Must come before setChecked, which does nothing on a button that is not checkable.
    // setChecked emits toggled but not clicked, so copying the state cannot trigger the command
    // again.
    button->setCheckable(command->isCheckable());
    if (command->isCheckable()) button->setChecked(command->isChecked());
  };
  // The changed signal reports later changes only, so the starting state is copied here.
  sync();
  // The button is the context object here and the command is in the next connection, so both links
  // end when either object is destroyed.
  QObject::connect(command, &QAction::changed, button, sync);
  // A checkable button flips itself before clicked arrives. If its command is the checked one of
  // an exclusive group, the command stays checked and may send no change; without the second sync
  // the button would remain unticked.
  QObject::connect(button, &QAbstractButton::clicked, command, [command, sync] {
    command->trigger();
    sync();  // the command's own state decides, not the click
  });
}

QToolButton* ui::CreateRibbonButton(QAction* command, const QString& text, const QString& tooltip,
                                    const QIcon& icon, bool large, QWidget* parent) {
  auto* button = new QToolButton(parent);
  // The text on a large button may contain a line break, so text() cannot be relied on to give the
  // command text back.
  button->setProperty("ribbonText", text);
  button->setObjectName("RibbonButton");
  button->setIcon(icon);
  // Without a tooltip the text serves, less its accelerator marks: "&Open" gives "Open". The copy
  // is needed because remove() changes the string it is called on.
  button->setToolTip(tooltip.isEmpty() ? QString(text).remove('&') : tooltip);
  button->setAutoRaise(true);
  if (large) {
    button->setText(WrapForLargeButton(text));
    button->setIconSize(QSize(kLargeIcon, kLargeIcon));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumWidth(kLargeButtonWidth);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  } else {
    button->setText(text);
    button->setIconSize(QSize(kSmallIcon, kSmallIcon));
    // Decided once from the icon passed in; an icon set later on a text-only button would not
    // show.
    button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    button->setFixedHeight(kSmallButtonHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // A null command is allowed: the button then stays enabled and its click is left to the caller.
  if (command) ui::FollowCommand(button, command);
  return button;
}

QCheckBox* ui::CreateRibbonCheckBox(QAction* command, const QString& text, const QString& tooltip,
                                    QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setProperty("ribbonText", text);
  box->setToolTip(tooltip);
  box->setFixedHeight(kSmallButtonHeight);
  // Whether the box can be ticked comes from the command, so the command should be checkable.
  if (command) ui::FollowCommand(box, command);
  return box;
}

QLabel* ui::CreateRibbonLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setProperty("ribbonText", text);
  label->setFixedHeight(kSmallButtonHeight);
  return label;
}

// Works as FollowCommand does, but between two actions. The command must not be null. Its tooltip
// is copied once, and later changes to it do not reach the proxy.
QAction* ui::CreateProxyAction(QAction* command, const QString& text, const QIcon& icon, QObject* parent) {
  auto* proxy = new QAction(icon, text, parent);
  proxy->setToolTip(command->toolTip());
  auto sync = [proxy, command] {
    proxy->setEnabled(command->isEnabled());
    proxy->setCheckable(command->isCheckable());
    if (command->isCheckable()) proxy->setChecked(command->isChecked());
  };
  sync();
  QObject::connect(command, &QAction::changed, proxy, sync);
  QObject::connect(proxy, &QAction::triggered, command, [command, sync] {
    command->trigger();
    sync();
  });
  return proxy;
}

// ---------------------------------------------------------------- slider

CRibbonSlider::CRibbonSlider(int width, int minimum, int maximum, QWidget* parent) : QWidget(parent) {
  setObjectName("RibbonSlider");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  auto zoomButton = [this](const QString& text) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setAutoRaise(true);
    b->setFixedSize(18, 18);
    return b;
  };
  m_pZoomOut = zoomButton("-");
  m_pSlider = new QSlider(Qt::Horizontal, this);
  m_pSlider->setRange(minimum, maximum);
  // A click in the groove moves one position, where Qt's default would be ten.
  m_pSlider->setPageStep(1);
  m_pSlider->setTickPosition(QSlider::TicksBelow);
  m_pSlider->setFixedWidth(width);
  m_pZoomIn = zoomButton("+");
  layout->addWidget(m_pZoomOut);
  layout->addWidget(m_pSlider);
  layout->addWidget(m_pZoomIn);
  setFixedHeight(kSmallButtonHeight);

  // Any change made through the slider itself counts as the user's, including setValue called on
  // GetSlider(). Code that wants silence uses SetPos.
  connect(m_pSlider, &QSlider::valueChanged, this, [this](int value) {
    if (!m_pSlider->signalsBlocked()) emit positionChanged(value);
  });
  // The buttons take the same path as dragging. At the end of the range setValue clamps, the value
  // does not change and no signal is sent.
  connect(m_pZoomOut, &QToolButton::clicked, this, [this] { m_pSlider->setValue(m_pSlider->value() - 1); });
  connect(m_pZoomIn, &QToolButton::clicked, this, [this] { m_pSlider->setValue(m_pSlider->value() + 1); });
}

int CRibbonSlider::GetPos() const {
  return m_pSlider->value();
}
int CRibbonSlider::GetRangeMin() const {
  return m_pSlider->minimum();
}
int CRibbonSlider::GetRangeMax() const {
  return m_pSlider->maximum();
}

bool CRibbonSlider::SetPos(int position) {
  // Checked first because setValue would clamp a bad position instead of refusing it.
  if (position < m_pSlider->minimum() || position > m_pSlider->maximum()) return false;
  const bool blocked = m_pSlider->blockSignals(true);
  m_pSlider->setValue(position);
  // Restores the earlier state, so a block that a caller had already set stays in force.
  m_pSlider->blockSignals(blocked);
  return true;
}

// ---------------------------------------------------------------- colour button

CRibbonColorButton::CRibbonColorButton(const QString& text, const QIcon& icon, QWidget* parent)
    : QToolButton(parent), m_baseIcon(icon) {
  setObjectName("RibbonColorButton");
  setProperty("ribbonText", text);
  setText(text);
  setAutoRaise(true);
  setIconSize(QSize(kSmallIcon, kSmallIcon));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The arrow opens the palette; a click on the main part emits clicked, which is left to the
  // owner.
  setPopupMode(QToolButton::MenuButtonPopup);
  setFixedHeight(kSmallButtonHeight);

  auto* menu = new QMenu(this);
  auto* body = new QWidget(menu);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  const std::vector<QColor> colours = PaletteColours();
  for (std::size_t i = 0; i < colours.size(); ++i) {
    auto* cell = new QToolButton(body);
    cell->setFixedSize(16, 16);
    cell->setToolTip(colours[i].name());
    cell->setStyleSheet(
        QString("QToolButton { background: %1; border: 1px solid #808080; }").arg(colours[i].name()));
    // The colour is captured by value because the list is gone by the time of the click. The menu
    // is closed by hand, as a click inside an embedded widget does not close it, and before
    // Choose, so that listeners run with the popup out of the way.
    connect(cell, &QToolButton::clicked, this, [this, menu, c = colours[i]] {
      menu->close();
      Choose(c);
    });
    // Eight to a row, matching PaletteColours: cell 10 lands in row 1, column 2, with hue 90.
    grid->addWidget(cell, static_cast<int>(i) / 8, static_cast<int>(i) % 8);
    m_cells.push_back(cell);
  }
  layout->addLayout(grid);
  m_pMoreColors = new QToolButton(body);
  m_pMoreColors->setText(tr("More colors..."));
  m_pMoreColors->setAutoRaise(true);
  m_pMoreColors->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(m_pMoreColors, &QToolButton::clicked, this, [this, menu] {
    menu->close();
    const QColor chosen = QColorDialog::getColor(m_color, window(), tr("Colors"));
    // A cancelled dialog returns an invalid colour; the current one is then kept and nothing is
    // emitted.
    if (chosen.isValid()) Choose(chosen);
  });
  layout->addWidget(m_pMoreColors);
  // A menu holds actions, not widgets, so the body is wrapped in one, which takes ownership of it.
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(body);
  menu->addAction(action);
  setMenu(menu);
  UpdateSwatch();
}

void CRibbonColorButton::SetColor(const QColor& color) {
  m_color = color;
  UpdateSwatch();
}

void CRibbonColorButton::Choose(const QColor& color) {
  // Set before the signal, so that a listener calling GetColor sees the new colour.
  SetColor(color);
  emit colorChosen(color);
}

// Redraws from m_baseIcon, since setIcon replaces the button's icon with the composed one. In the
// 16-pixel square the icon gets rows 0 to 10, row 11 stays empty and the bar fills rows 12 to 15.
void CRibbonColorButton::UpdateSwatch() {
  // The icon over a bar of the current colour.
  QPixmap pixmap(kSmallIcon, kSmallIcon);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  if (!m_baseIcon.isNull()) painter.drawPixmap(0, 0, m_baseIcon.pixmap(kSmallIcon, kSmallIcon - 5));
  painter.fillRect(0, kSmallIcon - 4, kSmallIcon, 4, m_color);
  painter.setPen(QColor(96, 96, 96));
  // An outline covers one pixel more than its given size, so 15 by 3 frames the bar of 16 by 4
  // exactly.
  painter.drawRect(0, kSmallIcon - 4, kSmallIcon - 1, 3);
  // Painting has to end before the pixmap is handed to the icon.
  painter.end();
  setIcon(QIcon(pixmap));
}

}  // namespace pixolt

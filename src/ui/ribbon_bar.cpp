/*
 * Builds the ribbon as nested widgets: the bar holds a tab row over a stack of categories, a
 * category holds panels in a row, and a panel holds columns of elements over a caption. The tab
 * bar, the page stack and the category list share one numbering, and a change of tab is what
 * switches the page. Qt's parent widgets own what is added; the vectors keep plain pointers beside
 * the layouts so that elements can be found again by index or name.
 */
#include "ui/ribbon_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pixolt {

namespace {
constexpr int kSmallPerColumn = 3;
// Three small elements of 22 pixels with two gaps of 1 need 68, so a full column fits. A taller
// small element or a fourth row would need this raised.
constexpr int kContentHeight = 72;  // a large button, or three small elements

}  // namespace

// ---------------------------------------------------------------- panel

CRibbonPanel::CRibbonPanel(const QString& name, QWidget* parent) : QFrame(parent), m_strName(name) {
  setObjectName("RibbonPanel_" + name);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(3, 3, 3, 1);
  outer->setSpacing(2);
  m_pColumns = new QHBoxLayout;
  m_pColumns->setSpacing(2);
  m_pColumns->setContentsMargins(0, 0, 0, 0);
  // The fixed height sits on this inner widget, so panels come out equally high and their captions
  // line up whatever they contain.
  auto* content = new QWidget(this);
  content->setFixedHeight(kContentHeight);
  content->setLayout(m_pColumns);
  outer->addWidget(content);
  m_pCaption = new QLabel(name, this);
  m_pCaption->setObjectName("RibbonPanelCaption");
  m_pCaption->setAlignment(Qt::AlignCenter);
  QFont font = m_pCaption->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  m_pCaption->setFont(font);
  outer->addWidget(m_pCaption);
}

// Replaces the frame's own painting. Qt paints children after their parent, so the elements and
// the caption text land on top of what is drawn here.
void CRibbonPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  painter.setPen(pal.color(QPalette::Mid));
  painter.setBrush(pal.color(QPalette::Button));
  // The half-pixel inset puts the one-pixel outline on pixel centres and inside the widget: at a
  // width of 100 it runs from 0.5 to 99.5.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  painter.setPen(Qt::NoPen);
  painter.setBrush(pal.color(QPalette::Window));
  painter.drawRoundedRect(QRectF(m_pCaption->geometry()), 2, 2);
}

// Records the element but does not place it; callers put it in a layout first. The first element
// gets index 0.
int CRibbonPanel::Add(QWidget* element) {
  m_elements.push_back(element);
  return static_cast<int>(m_elements.size()) - 1;
}

int CRibbonPanel::AddLarge(QWidget* element) {
  // Closes the open column, so that a small element added later starts a new one to the right of
  // this element instead of joining a column to its left.
  m_pSmallColumn = nullptr;
  element->setParent(this);
  m_pColumns->addWidget(element, 0, Qt::AlignTop);
  return Add(element);
}

int CRibbonPanel::AddSmall(QWidget* element) {
  // A full column stays in m_pSmallColumn until the next small element arrives; the count is what
  // shows it is full. With four small elements in a row, the fourth finds a count of 3 and opens a
  // second column. The count means something only while the pointer is set, so resetting the
  // pointer is enough to end a column.
  if (!m_pSmallColumn || m_nInColumn == kSmallPerColumn) {
    m_pSmallColumn = new QVBoxLayout;
    m_pSmallColumn->setSpacing(1);
    m_pSmallColumn->setContentsMargins(0, 0, 0, 0);
    m_pSmallColumn->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pColumns->addLayout(m_pSmallColumn);
    m_nInColumn = 0;
  }
  element->setParent(this);
  m_pSmallColumn->addWidget(element);
  ++m_nInColumn;
  return Add(element);
}

int CRibbonPanel::AddSeparator() {
  m_pSmallColumn = nullptr;
  auto* line = new QFrame(this);
  line->setObjectName("RibbonSeparator");
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  m_pColumns->addWidget(line);
  return Add(line);
}

QWidget* CRibbonPanel::GetElement(int index) const {
  return index >= 0 && index < GetCount() ? m_elements[index] : nullptr;
}

// ---------------------------------------------------------------- category

CRibbonCategory::CRibbonCategory(const QString& name, QWidget* parent) : QWidget(parent), m_strName(name) {
  setObjectName("RibbonCategory_" + name);
  m_pPanels = new QHBoxLayout(this);
  m_pPanels->setContentsMargins(4, 3, 4, 3);
  m_pPanels->setSpacing(4);
  // This stretch takes the spare width and keeps the panels packed to the left. It must stay the
  // last item because AddPanel inserts just before it: with two panels count() is 3, and the third
  // panel goes in at position 2.
  m_pPanels->addStretch(1);
}

CRibbonPanel* CRibbonCategory::AddPanel(const QString& name) {
  auto* panel = new CRibbonPanel(name, this);
  m_pPanels->insertWidget(m_pPanels->count() - 1, panel);  // before the stretch
  m_panels.push_back(panel);
  return panel;
}

CRibbonPanel* CRibbonCategory::GetPanel(int index) const {
  return index >= 0 && index < GetPanelCount() ? m_panels[index] : nullptr;
}

// The match is exact and case-sensitive; of two panels with the same name, the one added first is
// found.
CRibbonPanel* CRibbonCategory::FindPanel(const QString& name) const {
  for (CRibbonPanel* panel : m_panels)
    if (panel->GetName() == name) return panel;
  return nullptr;
}

// ---------------------------------------------------------------- bar

CRibbonBar::CRibbonBar(QWidget* parent) : QFrame(parent) {
  setObjectName("Ribbon");
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);

  auto* tabRow = new QHBoxLayout;
  tabRow->setSpacing(6);
  m_pApplicationButton = new QToolButton(this);
  m_pApplicationButton->setObjectName("RibbonApplicationButton");
  m_pApplicationButton->setIconSize(QSize(24, 24));
  m_pApplicationButton->setAutoRaise(true);
  m_pApplicationButton->setFixedSize(30, 30);
  // The menu opens as soon as the button is pressed.
  m_pApplicationButton->setPopupMode(QToolButton::InstantPopup);
  tabRow->addWidget(m_pApplicationButton);
  m_pTabs = new QTabBar(this);
  m_pTabs->setObjectName("RibbonTabs");
  m_pTabs->setDrawBase(false);
  m_pTabs->setExpanding(false);
  tabRow->addWidget(m_pTabs, 0, Qt::AlignBottom);
  tabRow->addStretch(1);
  m_pTabRowRight = new QHBoxLayout;
  m_pTabRowRight->setSpacing(2);
  tabRow->addLayout(m_pTabRowRight);
  layout->addLayout(tabRow);

  m_pPages = new QStackedWidget(this);
  layout->addWidget(m_pPages);
  // The tab index is used directly as the page index, so tabs and pages must be added in the same
  // order, and a tab that is moved or removed alone would show the wrong page.
  connect(m_pTabs, &QTabBar::currentChanged, m_pPages, &QStackedWidget::setCurrentIndex);
}

CRibbonCategory* CRibbonBar::AddCategory(const QString& name) {
  auto* category = new CRibbonCategory(name, m_pPages);
  // The page goes in before its tab: the first tab added becomes current at once and emits
  // currentChanged(0), which then finds its page.
  m_pPages->addWidget(category);
  m_pTabs->addTab(name);
  m_categories.push_back(category);
  return category;
}

CRibbonCategory* CRibbonBar::GetCategory(int index) const {
  return index >= 0 && index < GetCategoryCount() ? m_categories[index] : nullptr;
}

CRibbonCategory* CRibbonBar::FindCategory(const QString& name) const {
  for (CRibbonCategory* category : m_categories)
    if (category->GetName() == name) return category;
  return nullptr;
}

void CRibbonBar::SetActiveCategory(int index) {
  // Goes through the tab bar, whose signal switches the page; setting the page directly would
  // leave the old tab highlighted. The tab bar ignores an index out of range.
  m_pTabs->setCurrentIndex(index);
}

int CRibbonBar::GetActiveCategory() const {
  // Gives -1 while there are no categories.
  return m_pTabs->currentIndex();
}

void CRibbonBar::AddToTabRow(QWidget* widget) {
  widget->setParent(this);
  m_pTabRowRight->addWidget(widget);
  // The index counts widgets added here, not the application button or the tabs.
  m_tabRow.push_back(widget);
}

QWidget* CRibbonBar::GetTabRowElement(int index) const {
  return index >= 0 && index < GetTabRowCount() ? m_tabRow[index] : nullptr;
}

QWidget* CRibbonBar::FindElement(const QString& category, const QString& panel, int index) const {
  const CRibbonCategory* c = FindCategory(category);
  // An unknown name at either level ends in null. If two categories share a name, just the first
  // is searched, even when the panel is in the second.
  const CRibbonPanel* p = c ? c->FindPanel(panel) : nullptr;
  return p ? p->GetElement(index) : nullptr;
}

}  // namespace pixolt

#pragma once
// A small ribbon: a tab row (application button, category tabs, and buttons on the right) over
// the active category, whose labelled panels hold large buttons in a row and small elements
// stacked three to a column. Elements are numbered per panel in the order they were added
// (separators included), so that they can be found again by category, panel and index.

#include <QFrame>
#include <QString>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace pixolt {

class CRibbonPanel : public QFrame {
  Q_OBJECT
 public:
  explicit CRibbonPanel(const QString& name, QWidget* parent = nullptr);

  QString GetName() const { return m_strName; }
  // A large element takes a column of its own; small ones share a column, three at most.
  // Each returns the element's index.
  int AddLarge(QWidget* element);
  int AddSmall(QWidget* element);
  // A vertical line between groups of elements; counts as an element (a null widget slot
  // would be ambiguous, so the line itself is the element).
  int AddSeparator();
  int GetCount() const { return static_cast<int>(m_elements.size()); }
  // Null when out of range.
  QWidget* GetElement(int index) const;

 protected:
  // Drawn from the palette, so that each visual style colours the ribbon its own way.
  void paintEvent(QPaintEvent* event) override;

 private:
  int Add(QWidget* element);

  QString m_strName;
  QHBoxLayout* m_pColumns = nullptr;
  QVBoxLayout* m_pSmallColumn = nullptr;  // the column small elements go into, null when full
  int m_nInColumn = 0;
  std::vector<QWidget*> m_elements;
  QLabel* m_pCaption = nullptr;
};

class CRibbonCategory : public QWidget {
  Q_OBJECT
 public:
  explicit CRibbonCategory(const QString& name, QWidget* parent = nullptr);

  QString GetName() const { return m_strName; }
  CRibbonPanel* AddPanel(const QString& name);
  int GetPanelCount() const { return static_cast<int>(m_panels.size()); }
  CRibbonPanel* GetPanel(int index) const;
  CRibbonPanel* FindPanel(const QString& name) const;

 private:
  QString m_strName;
  QHBoxLayout* m_pPanels = nullptr;
  std::vector<CRibbonPanel*> m_panels;
};

class CRibbonBar : public QFrame {
  Q_OBJECT
 public:
  explicit CRibbonBar(QWidget* parent = nullptr);

  // The round button at the left of the tab row; its menu is set by the owner.
  QToolButton* GetApplicationButton() const { return m_pApplicationButton; }
  QTabBar* GetTabBar() const { return m_pTabs; }

  CRibbonCategory* AddCategory(const QString& name);
  int GetCategoryCount() const { return static_cast<int>(m_categories.size()); }
  CRibbonCategory* GetCategory(int index) const;
  CRibbonCategory* FindCategory(const QString& name) const;
  void SetActiveCategory(int index);
  int GetActiveCategory() const;

  // Widgets on the right of the tab row, left to right in the order added.
  void AddToTabRow(QWidget* widget);
  int GetTabRowCount() const { return static_cast<int>(m_tabRow.size()); }
  QWidget* GetTabRowElement(int index) const;

  // The element `index` of the named panel of the named category, or null.
  QWidget* FindElement(const QString& category, const QString& panel, int index) const;

 private:
  QToolButton* m_pApplicationButton = nullptr;
  QTabBar* m_pTabs = nullptr;
  QHBoxLayout* m_pTabRowRight = nullptr;
  QStackedWidget* m_pPages = nullptr;
  std::vector<CRibbonCategory*> m_categories;
  std::vector<QWidget*> m_tabRow;
};

}  // namespace pixolt

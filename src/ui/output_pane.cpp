#include "ui/output_pane.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

namespace pixolt {

COutputList::COutputList(QWidget* parent) : QListWidget(parent) {
  setObjectName("OutputList");
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  setUniformItemSizes(true);  // long logs stay quick to lay out
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void COutputList::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("&Hide"), this, &COutputList::hideRequested);
  menu.exec(event->globalPos());
}

COutputWnd::COutputWnd(QWidget* parent) : QDockWidget(tr("Output"), parent) {
  setObjectName("OutputPane");  // also the key of its place in the saved window state
  setAllowedAreas(Qt::AllDockWidgetAreas);
  m_pTabs = new QTabWidget(this);
  m_pTabs->setDocumentMode(true);
  m_pTabs->setTabPosition(QTabWidget::South);
  m_pList = new COutputList(m_pTabs);
  m_pTabs->addTab(m_pList, tr("Build Log"));
  setWidget(m_pTabs);
  connect(m_pList, &COutputList::hideRequested, this, &QDockWidget::hide);
}

COutputWnd::~COutputWnd() = default;

namespace {
QString WithoutLineBreak(const std::string& line) {
  QString text = QString::fromStdString(line);
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  return text;
}
}  // namespace

void COutputWnd::AddLine(const std::string& line) {
  m_pList->addItem(WithoutLineBreak(line));
  ScrollSoon();
}

void COutputWnd::Clear() {
  m_pList->clear();
}

void COutputWnd::Reload(const std::vector<std::string>& lines) {
  m_pList->setUpdatesEnabled(false);
  m_pList->clear();
  for (const std::string& line : lines) m_pList->addItem(WithoutLineBreak(line));
  m_pList->setUpdatesEnabled(true);
  ScrollSoon();
}

void COutputWnd::ScrollSoon() {
  // One scroll for a burst of lines (a whole log file read at once), when they are all in.
  if (m_bScrollPending) return;
  m_bScrollPending = true;
  QTimer::singleShot(0, this, [this] {
    m_bScrollPending = false;
    if (m_pList->count() > 0) m_pList->scrollToItem(m_pList->item(m_pList->count() - 1));
  });
}

}  // namespace pixolt

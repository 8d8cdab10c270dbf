#pragma once
// The dockable "Output" pane: one tab, "Build Log", with the list of log lines. It is the
// process log's output sink, so every logged line shows here.

#include <QDockWidget>
#include <QListWidget>
#include <string>

#include "process/log.h"

class QTabWidget;

namespace pixolt {

// The list of log lines; its context menu hides the pane.
class COutputList : public QListWidget {
  Q_OBJECT
 public:
  explicit COutputList(QWidget* parent = nullptr);

 signals:
  void hideRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

class COutputWnd : public QDockWidget, public process::OutputSink {
  Q_OBJECT
 public:
  explicit COutputWnd(QWidget* parent = nullptr);
  ~COutputWnd() override;

  QTabWidget* GetTabs() const { return m_pTabs; }
  COutputList* GetList() const { return m_pList; }

  // process::OutputSink (interface thread): adds the line and scrolls to it; empties the list;
  // replaces the lines with a log file's, drawing suspended meanwhile.
  void AddLine(const std::string& line) override;
  void Clear() override;
  void Reload(const std::vector<std::string>& lines) override;

  static constexpr int kControlId = 32810;

 private:
  void ScrollSoon();

  QTabWidget* m_pTabs = nullptr;
  COutputList* m_pList = nullptr;
  bool m_bScrollPending = false;
};

}  // namespace pixolt

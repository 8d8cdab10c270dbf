#pragma once
// The window of one project inside the main frame: owns the project document and shows it in
// a splitter (images pane on the left, 3D view on the right).

#include <QMdiSubWindow>
#include <memory>

class CPixoltDoc;
class QSplitter;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit CChildFrame(std::unique_ptr<CPixoltDoc> doc, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CPixoltDoc* GetDocument() const { return m_pDoc.get(); }
  QSplitter* GetSplitter() const { return m_pSplitter; }

 protected:
  // A project is not closed while a process works on it.
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<CPixoltDoc> m_pDoc;
  QSplitter* m_pSplitter = nullptr;
  bool m_bClosed = false;
};

#pragma once
// The window of one project inside the main frame: owns the project document and shows it in
// a splitter of one row and two columns, the images pane on the left (one fifth of the width)
// and the 3D view on the right (four fifths). Project commands act on the document of the
// view in row 0, column 1.

#include <QMdiSubWindow>
#include <memory>

class QSplitter;

namespace pixolt {

class CPixoltDoc;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit CChildFrame(std::unique_ptr<CPixoltDoc> doc, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CPixoltDoc* GetDocument() const { return m_pDoc.get(); }
  QSplitter* GetSplitter() const { return m_pSplitter; }
  QWidget* GetImagesPane() const;
  QWidget* GetView() const;
  // The document of the 3D view at row 0, column 1; null when there is no such view.
  CPixoltDoc* GetViewDocument() const;
  // The 3D view's measuring tool is on.
  bool IsMeasuring() const;
  // Asks now about unsaved changes (Yes saves, No drops them); when the answer lets the project
  // close, the close that follows asks nothing. False on Cancel or a failed save.
  bool ConfirmClose();
  // Forgets an answer of ConfirmClose: the project stays open after all, and closing it later
  // asks again.
  void ForgetCloseConfirmation() { m_bCloseConfirmed = false; }

 protected:
  // A project is not closed while a process works on it.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<CPixoltDoc> m_pDoc;
  QSplitter* m_pSplitter = nullptr;
  bool m_bClosed = false;
  bool m_bCloseConfirmed = false;
  bool m_bSized = false;
};

}  // namespace pixolt

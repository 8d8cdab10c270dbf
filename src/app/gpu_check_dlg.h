#pragma once
// The GPU check dialog (379): a modal notice that runs the GPU tester 1100 ms after it opens and
// closes itself when the tester has ended.

#include <QDialog>
#include <functional>

namespace pixolt {

class CGpuCheckDlg : public QDialog {
  Q_OBJECT
 public:
  CGpuCheckDlg(std::function<void()> runTester, QWidget* parent = nullptr);

 public slots:
  // The dialog closes itself when the tester has ended; Escape does nothing.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RunTester();

  std::function<void()> m_fnRunTester;
  bool m_bStarted = false;
};

}  // namespace pixolt

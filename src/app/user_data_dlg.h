#pragma once
// The user data dialog (514): name, surname, e-mail, company and telephone, under a few words on
// why they are asked. OK keeps the dialog open until the first three are filled in, then writes
// all five to the profile; "Skip for now" leaves without them (the next start asks again).

#include <QDialog>

#include "project/app_rules.h"

class QLineEdit;

namespace pixolt {

class CUserDataDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CUserDataDlg(const project::UserData& preset, QWidget* parent = nullptr);

  project::UserData Data() const;
  QLineEdit* Field(int index) const { return m_pFields[index]; }  // 0 name .. 4 telephone

 public slots:
  void accept() override;

 private:
  QLineEdit* m_pFields[5] = {};
};

}  // namespace pixolt

/*
 * Shows five editable lines prefilled from a preset and hands them back as one UserData. The
 * constructor fills m_pFields in the order name, surname, e-mail, company, telephone, and Data
 * reads them by the same index, so the two must change together. OK runs accept, which passes the
 * current text to SubmitUserData and closes the dialog only when no message comes back.
 */
#include "app/user_data_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/prompt.h"

namespace pixolt {

CUserDataDlg::CUserDataDlg(const project::UserData& preset, QWidget* parent) : QDialog(parent) {
  setObjectName("UserDataDlg");
  setWindowTitle(tr("User Data"));
  auto* form = new QFormLayout;
  const char* labels[5] = {"Name:", "Surname:", "EMail:", "Company:", "Telephone:"};
  const std::string* values[5] = {&preset.name, &preset.surname, &preset.email, &preset.company,
                                  &preset.telephone};
  for (int i = 0; i < 5; ++i) {
    m_pFields[i] = new QLineEdit(QString::fromStdString(*values[i]), this);
    form->addRow(tr(labels[i]), m_pFields[i]);
  }
  // The limit holds for the preset as well as for typing: a longer name already in the field is
  // cut here.
  m_pFields[0]->setMaxLength(project::kUserDataNameMaxLength);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CUserDataDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CUserDataDlg::reject);
  // Nothing obliges a newcomer to answer: the question can wait.
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("Skip for now"));

  auto* why = new QLabel(tr("Your name and e-mail address go into the report the program writes if it ever "
                            "fails, so that the report can be answered. They stay on this computer "
                            "until you send a report yourself.\n\nYou can skip this now and fill it in "
                            "later with User Data on the Help panel."),
                         this);
  why->setObjectName("UserDataWhy");
  why->setWordWrap(true);
  why->setMinimumWidth(420);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(why);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

project::UserData CUserDataDlg::Data() const {
  auto text = [&](int i) { return m_pFields[i]->text().toStdString(); };
  return {text(0), text(1), text(2), text(3), text(4)};
}

void CUserDataDlg::accept() {
  // A returned message means the data was refused. Leaving before QDialog::accept keeps the dialog
  // open with the text as typed, ready to be corrected.
  if (auto message = project::SubmitUserData(Data())) {
    platform::GetPrompt().Message(*message, platform::Icon::Warning);
    return;
  }
  QDialog::accept();
}

}  // namespace pixolt

/*
 * Lays out a fixed page once, in the constructor: a title, the steps as rich text and three
 * buttons, stacked in a column that stretches hold in place. The page keeps no state and handles
 * no clicks itself. A button is tied to the action passed in, so pressing it triggers that action
 * directly.
 */
#include "ui/welcome_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace pixolt {

namespace {

QToolButton* StartButton(QAction* action, const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  // Ties the button to the action, which supplies the icon, tooltip and enabled state as well as
  // the click. It also copies the action's text, so the page's own text has to be set after it.
  button->setDefaultAction(action);
  button->setText(text);  // the action's own text carries menu accelerators and shortcuts
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIconSize(QSize(32, 32));
  button->setMinimumWidth(260);
  // The action must already have its object name when the page is built, since the button's name
  // is derived from it here and not updated later.
  button->setObjectName("Welcome" + action->objectName());
  return button;
}

}  // namespace

CWelcomePage::CWelcomePage(QAction* newProject, QAction* open, QAction* passportExtraction, QWidget* parent)
    : QWidget(parent) {
  setObjectName("WelcomePage");
  setAutoFillBackground(true);
  // Together with the automatic fill this paints the page in the window colour, so nothing behind
  // it shows through.
  setBackgroundRole(QPalette::Window);

  auto* title = new QLabel(tr("Welcome to Pixolt"), this);
  QFont big = title->font();
  // Scaled from the default font, so the title follows the user's font size: 10 points become 18.
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  title->setFont(big);

  auto* steps = new QLabel(
      tr("<p>To build a 3D model from your photographs:</p>"
         "<ol>"
         "<li><b>New project</b>: name it, choose where it goes and the camera passport of the camera "
         "that took the photographs.</li>"
         "<li><b>Add Images</b>: the photographs, taken around the object with plenty of overlap.</li>"
         "<li><b>Do Bundle</b>: finds where each photograph was taken; the 3D view then shows the "
         "cameras and the points they share.</li>"
         "</ol>"
         "<p>No passport for your camera yet? A passport can be made from calibration photographs "
         "(Passport Extraction), or typed in from a calibration with <i>Create from OpenCV</i> in the "
         "New project dialog.</p>"
         "<p>The Tutorial on the Help panel walks through a whole project.</p>"),
      this);
  steps->setObjectName("WelcomeSteps");
  // Wrapping goes with the maximum width below: paragraphs break within 640 pixels instead of
  // running across a wide window.
  steps->setWordWrap(true);
  // Stated outright, so that a translation is read as markup without relying on Qt's guess from
  // the text.
  steps->setTextFormat(Qt::RichText);
  steps->setMaximumWidth(640);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(StartButton(newProject, tr("New project..."), this));
  buttons->addWidget(StartButton(open, tr("Open a project..."), this));
  buttons->addWidget(StartButton(passportExtraction, tr("Passport Extraction..."), this));

  auto* column = new QVBoxLayout;
  column->addWidget(title);
  column->addSpacing(12);
  column->addWidget(steps);
  column->addSpacing(12);
  column->addLayout(buttons);

  // Centred in the empty workspace.
  auto* row = new QHBoxLayout;
  // Equal stretches on both sides share the spare width, which centres the column.
  row->addStretch(1);
  row->addLayout(column);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addLayout(row);
  // Twice the stretch above, so the content sits a little higher than the middle: of 300 spare
  // pixels, 100 go above and 200 below.
  layout->addStretch(2);
}

}  // namespace pixolt

#pragma once
// What the main window shows while no project is open: a few words on how to start and buttons
// for the first commands (New project, Open, Passport Extraction). The buttons are the commands'
// own actions, so they are enabled, and explain themselves, exactly as in the ribbon.

#include <QWidget>

class QAction;

namespace pixolt {

class CWelcomePage : public QWidget {
  Q_OBJECT
 public:
  CWelcomePage(QAction* newProject, QAction* open, QAction* passportExtraction, QWidget* parent = nullptr);
};

}  // namespace pixolt

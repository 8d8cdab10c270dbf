// pixolt: the desktop application. pixolt [PROJECT.pxo | PROJECT.check]

#include <QVTKOpenGLNativeWidget.h>
#include <QApplication>
#include <QSurfaceFormat>

#include "app/pixolt_app.h"

using namespace pixolt;

int main(int argc, char** argv) {
  // Before the QApplication, so that every OpenGL surface suits the VTK views.
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication qapp(argc, argv);
  CPixoltApp app(QApplication::arguments());
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 1;
  }
  const int rc = QApplication::exec();
  app.ExitInstance();
  return rc;
}

#include "testing/gui_app.h"

#include <QVTKOpenGLNativeWidget.h>
#include <QApplication>
#include <QSurfaceFormat>
#include <QWidget>

#include "support/system_info.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {
// The format must be the default before any QApplication exists, whichever test makes it: set
// it when the program starts.
const bool g_formatSet = [] {
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  return true;
}();
}  // namespace

namespace test {

void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  (void)g_formatSet;
  static int argc = 1;
  static char name[] = "pixolt_gui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the whole test program
}

fs::path SaveScreenshot(QWidget* widget, const std::string& name) {
  const fs::path folder = fs::path(support::ExecutableFolder()) / "test-artefacts";
  fs::create_directories(folder);
  fs::path file = folder / (name + ".png");
  widget->grab().save(QString::fromStdString(file.string()));
  return file;
}

}  // namespace test

}  // namespace pixolt

// pixolt-fotrix-viewer [MODEL.fRix]: shows a Fotrix model (the photograph with its 3D points);
// clicking a pixel gives its block coordinates. Started by View Fotrix with the model to open.

#include <QApplication>
#include <QMessageBox>

#include "fotrix_viewer/fotrix_viewer_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Pixolt Fotrix viewer");
  pixolt::CFotrixViewerWindow window;
  window.show();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) {
    if (const auto error = window.Open(args.at(1))) {
      QMessageBox::warning(&window, "Pixolt Fotrix viewer", *error);
      return 1;
    }
  }
  return QApplication::exec();
}

#include "app/icons.h"

#include <QFile>

// Outside any namespace, as Qt's macro requires.
static void InitPixoltResource() {
  Q_INIT_RESOURCE(pixolt);
}

namespace pixolt {

namespace app {

void InitIconResources() {
  static const bool done = [] {
    InitPixoltResource();
    return true;
  }();
  (void)done;
}

QIcon CommandIcon(const QString& name) {
  if (name.isEmpty()) return QIcon();
  InitIconResources();
  return QIcon(":/pixolt/icons/" + name + ".svg");
}

QIcon ApplicationIcon() {
  return CommandIcon("pixolt");
}

}  // namespace app

}  // namespace pixolt

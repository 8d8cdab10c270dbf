/*
 * Tries the installed page before the one in the source tree and returns the first that exists as
 * a canonical path, free of the ".." used to build it.
 */
#include "app/tutorial.h"

#include <QDir>
#include <QFileInfo>

#include "support/system_info.h"

namespace pixolt {

QString app::FindTutorial() {
  const QDir exe(QString::fromStdString(support::ExecutableFolder()));
  const QString page = "pixolt/tutorial/pixolt.html";
  for (const QString& candidate :
       {exe.filePath("../share/" + page), QString(PIXOLT_SOURCE_SHARE_DIR) + "/" + page}) {
    if (QFileInfo::exists(candidate)) return QFileInfo(candidate).canonicalFilePath();
  }
  return {};
}

}  // namespace pixolt

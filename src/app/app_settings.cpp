/*
 * Derives an ini path from the user profile's path and opens QSettings on it.
 */
#include "app/app_settings.h"

#include <filesystem>

#include "support/profile.h"

namespace pixolt {

namespace app {

QString AppSettingsPath() {
  std::filesystem::path path(support::UserProfilePath());
  // Replaces only the last extension: "a.b.ini" becomes "a.b.qt.ini".
  path.replace_extension(".qt.ini");
  return QString::fromStdString(path.string());
}

std::unique_ptr<QSettings> OpenAppSettings() {
  return std::make_unique<QSettings>(AppSettingsPath(), QSettings::IniFormat);
}

}  // namespace app

}  // namespace pixolt

#pragma once
// The settings the desktop program keeps through Qt (recent files, visual style, window
// layout). They live in one ini file beside the user profile, so that a profile chosen with
// PIXOLT_PROFILE carries all of them and nothing lands in the desktop's own settings folder.

#include <QSettings>
#include <QString>
#include <memory>

namespace pixolt {

namespace app {

// "<profile folder>/<profile name without extension>.qt.ini".
QString AppSettingsPath();
std::unique_ptr<QSettings> OpenAppSettings();

inline constexpr char kApplicationLookKey[] = "ApplicationLook";

}  // namespace app

}  // namespace pixolt

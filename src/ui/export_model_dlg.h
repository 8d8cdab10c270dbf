#pragma once
// The save dialog of Export Model: the six formats in their order, PLY by default, the
// overwrite question of the dialog itself.

#include <QString>

class QWidget;

namespace pixolt {

// The chosen path, or an empty string on Cancel.
QString AskExportModelPath(QWidget* parent, const QString& folder);

}  // namespace pixolt

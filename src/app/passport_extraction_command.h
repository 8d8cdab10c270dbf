#pragma once
// The Passport Extraction command of the main frame: the information page, the choice of
// photographs, the calibration in a process dialog (abortable), and the short report.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace pixolt {

namespace project {
class GpuStatus;
}

namespace app {

// The information page: "PixoltCalibration.html" in the "tutorial" folder beside the program
// or in the installed share folder (a page the user may replace), else the one built in.
QString CalibrationInfoPagePath();

// Runs the command with `parent` as the dialogs' parent.
void RunPassportExtractionCommand(QWidget* parent, const project::GpuStatus& gpu);

}  // namespace app

}  // namespace pixolt

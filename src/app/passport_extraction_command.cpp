/*
 * Leads the user from an information page through a choice of photographs to a camera calibration
 * and its result lines. Declining the page or cancelling the choice returns before any calibration
 * starts, and a calibration without success ends with no report. The page is looked for on disk
 * first and otherwise comes from the Qt resources, so its path has two forms that need different
 * base URLs.
 */
#include "app/passport_extraction_command.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include "calibration/passport_extraction.h"
#include "project/app_rules.h"
#include "support/system_info.h"
#include "ui/calibration_info_dlg.h"
#include "ui/short_report_dlg.h"

namespace pixolt {

namespace app {

QString CalibrationInfoPagePath() {
  const QDir exe(QString::fromStdString(support::ExecutableFolder()));
  for (const QString& candidate : {exe.filePath("tutorial/PixoltCalibration.html"),
                                   exe.filePath("../share/pixolt/tutorial/PixoltCalibration.html")})
    if (QFileInfo::exists(candidate)) return QFileInfo(candidate).absoluteFilePath();
  return ":/pixolt/tutorial/PixoltCalibration.html";
}

void RunPassportExtractionCommand(QWidget* parent, const project::GpuStatus& gpu) {
  const QString page = CalibrationInfoPagePath();
  QFile file(page);
  // A page that cannot be opened is skipped, and the command goes straight on to the file choice.
  if (file.open(QIODevice::ReadOnly)) {
    // A leading colon marks a Qt resource: ":/pixolt/tutorial/PixoltCalibration.html" becomes
    // "qrc:/pixolt/tutorial/PixoltCalibration.html". Relative links in the page resolve against
    // this base.
    const QUrl base = page.startsWith(':') ? QUrl("qrc" + page) : QUrl::fromLocalFile(page);
    CCalibrationInfoDlg info(QString::fromUtf8(file.readAll()), base, parent);
    if (info.exec() != QDialog::Accepted) return;
  }

  QFileDialog chooser(parent, QObject::tr("Photographs of one camera and lens"));
  chooser.setObjectName("CalibrationPhotographs");
  chooser.setFileMode(QFileDialog::ExistingFiles);
  // Linux file names keep their case: both cases of the usual extensions.
  chooser.setNameFilter(QObject::tr("Image Files (*.jpg *.jpeg *.tif *.tiff *.JPG *.JPEG *.TIF *.TIFF)"));
  chooser.setDefaultSuffix("jpg");
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  if (chooser.exec() != QDialog::Accepted) return;
  std::vector<std::string> photos;
  for (const QString& path : chooser.selectedFiles()) photos.push_back(path.toStdString());

  calibration::Options options;
  // Both flags must hold, so a supported GPU that is switched off is not used.
  options.useGpu = gpu.m_bGpuSupported && gpu.m_bGpuEnabled;
  const calibration::ExtractionResult result = calibration::RunPassportExtraction(photos, options);
  if (result.status != calibration::Status::Success) return;
  CShortReportDlg report(parent);
  report.m_arrLines = result.report;
  report.exec();
}

}  // namespace app

}  // namespace pixolt

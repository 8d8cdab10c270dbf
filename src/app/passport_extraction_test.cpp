// Passport Extraction in the main frame, in a real X server: the information page, the choice of
// photographs, the calibration in the process dialog and the short report; No on the page does
// nothing.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <filesystem>

#include "app/app_test_fixture.h"
#include "app/main_frame.h"
#include "project/commands.h"
#include "synth/synth.h"
#include "ui/calibration_info_dlg.h"
#include "ui/progress_dlg.h"
#include "ui/short_report_dlg.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::OnModal;

namespace {

// Drives the calibration command from start to finish by answering its dialogs from handlers.
// RunCommand does not return until the modal dialogs are done, so each handler is set up
// beforehand, records what it saw in local variables and closes its dialog where needed; the
// checks follow once the command is back. One test declines at the first page, the other
// calibrates synthesised photographs and compares the archived passport with the known camera.
constexpr int kImages = 10;

void KeepScreenshot(QWidget* widget, const std::string& name) {
  const fs::path shot = pixolt::test::SaveScreenshot(widget, name);
  if (const QByteArray folder = qgetenv("PIXOLT_SCREENSHOT_DIR"); !folder.isEmpty()) {
    fs::create_directories(folder.toStdString());
    // Overwriting lets a repeated run replace its earlier pictures in the same folder.
    fs::copy_file(shot, fs::path(folder.toStdString()) / (name + ".png"),
                  fs::copy_options::overwrite_existing);
  }
}

using PassportExtractionTest = pixolt::test::RunningAppTest;

TEST_F(PassportExtractionTest, NoOnTheInformationPageDoesNothing) {
  bool shown = false;
  auto closer = OnModal<CCalibrationInfoDlg>([&](CCalibrationInfoDlg* dlg) {
    shown = true;
    EXPECT_TRUE(dlg->GetBrowser()->toPlainText().contains("At least 5 photographs"));
    dlg->reject();
  });
  bool chooser = false;
  // This handler should never run; if the chooser did open, rejecting it would let the command
  // return and the check on `chooser` fail.
  auto files = OnModal<QFileDialog>([&](QFileDialog* dlg) {
    chooser = true;
    dlg->reject();
  });
  // True only says that a handler ran, so it holds although the user declined.
  ASSERT_TRUE(frame->RunCommand(project::commands::ID_PASSPORT_CALIBRATION));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(chooser);
  EXPECT_TRUE(m_prompt->log.empty());
}

TEST_F(PassportExtractionTest, CalibratesChosenPhotographsAndReports) {
  synth::Options o = synth::QuickOptions(synth::Layout::Orbit, (dir / "scene").string(), 640, 480, kImages);
  o.distortion = {-0.06, 0.0, 0.0, 0.0, 0.0};
  o.seed = 9;
  synth::Run(o);
  const fs::path images = dir / "scene" / "images";
  QString names;
  // Several files go into the dialog's name field as quoted names separated by spaces, such as
  // "a.jpg" "b.jpg".
  for (int i = 0; i < kImages; ++i) names += "\"" + QString::fromStdString(synth::ImageName(i)) + "\" ";

  // The queued answer to the name question also becomes the file name of the passport looked up
  // below.
  m_prompt->inputs = {std::string("gui camera")};
  auto info = OnModal<CCalibrationInfoDlg>([&](CCalibrationInfoDlg* dlg) {
    QTest::qWait(100);
    KeepScreenshot(dlg, "passport_extraction_info");
    dlg->accept();
  });
  auto files = OnModal<QFileDialog>([&](QFileDialog* dlg) {
    dlg->setDirectory(QString::fromStdString(images.string()));
    // Typed as the user would: selectFile() leaves the name field alone while it has the focus.
    auto* typed = dlg->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(typed, nullptr);
    typed->setText(names.trimmed());
    QTest::qWait(100);
    KeepScreenshot(dlg, "passport_extraction_files");
    // accept() is protected in QFileDialog but public in QDialog; being virtual, the call still
    // reaches the file dialog's version.
    static_cast<QDialog*>(dlg)->accept();  // the file dialog's own accept reads the selection
  });
  std::vector<std::string> report;
  auto reportCloser = OnModal<CShortReportDlg>([&](CShortReportDlg* dlg) {
    QTest::qWait(100);
    KeepScreenshot(dlg, "passport_extraction_report");
    QTreeWidget* list = dlg->GetList();
    // The rows are copied while the dialog exists, for checking after the command.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      report.push_back(list->topLevelItem(i)->text(0).toStdString());
    dlg->accept();
  });
  int processDialogs = 0;
  auto progress = OnModal<CProgressDlgWindow>([&](CProgressDlgWindow* dlg) {
    ++processDialogs;
    KeepScreenshot(dlg, "passport_extraction_progress");
  });
  ASSERT_TRUE(frame->RunCommand(project::commands::ID_PASSPORT_CALIBRATION));

  EXPECT_TRUE(m_prompt->Saw("Insert camera passport name"));
  for (const auto& entry : m_prompt->log)
    if (!entry.question) ADD_FAILURE() << "unexpected message: " << entry.text;
  ASSERT_EQ(report.size(), 6u);
  // The counts in these texts follow kImages and must change with it.
  EXPECT_EQ(report[0], "Used Images: 10");
  EXPECT_EQ(report[1], "Bundled images: 10");
  EXPECT_EQ(processDialogs, 1);
  const std::string archived = passport::GetPassportArchiveFolder() + "/gui camera.cvcc";
  const std::unique_ptr<CCameraPassport> passport = CCameraPassport::New(archived);
  ASSERT_NE(passport, nullptr);
  // The true focal length in pixels is millimetres over pixel size: 8 mm at 0.005 mm gives 1600,
  // and 1584 to 1616 would pass.
  EXPECT_NEAR(passport->GetFocalPixels() / (o.focalMm / o.pixelSizeMm), 1.0, 0.01);
  EXPECT_TRUE(fs::exists(images / "calibration" / "gui camera.cvcc"));
  EXPECT_FALSE(fs::exists(images / "calibration" / "0000.jpg"));
}

}  // namespace

}  // namespace pixolt

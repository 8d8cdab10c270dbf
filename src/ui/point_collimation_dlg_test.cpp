// The georeferencing dialogs in a real X server, driven with the mouse and keys: the control-point
// import, the collimation dialog in both modes on a bundled synthesised block (Shift + click,
// automatic measurement, Refine through the monoscopic dialog, Evaluate, Apply to Images, OK and
// Cancel) and the monoscopic dialog's browsing, keys and removal.

#include "ui/point_collimation_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/system_info.h"
#include "support/text_case.h"
#include "synth/synth.h"
#include "testing/gui_app.h"
#include "testing/run_command.h"
#include "testing/test_env.h"
#include "ui/image_canvas.h"
#include "ui/mono_collimation_dlg.h"
#include "ui/points_import_dlg.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// Each test drives a dialog on its own copy of one project, which is built once per suite and
// copied to "Site" before the test body runs. The true ground points and their pixel positions are
// read into two maps keyed by point ID, and the tests use them both as input and as expected
// values. Messages go to a scripted prompt, where a test queues answers and looks up what was
// shown. A dialog or menu that blocks inside a click is handled by a timer or a hook set up before
// the click.
struct Observation {
  std::string image;  // lower-cased file title
  double u = 0.0, v = 0.0;
};

// A bundled project of a small synthesised block, made once with the command line.
class GeorefDialogsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The application object comes first because widgets need it,
  // and the project is made in steps that build on one another: synthesise the block, create the
  // project, add the images, then bundle. The tests never open this project directly; SetUp copies
  // it.
  static void SetUpTestSuite() {
    test::EnsureGuiApplication();
    pixolt::test::ResetIsolatedEnvironment();
    s_dir = new pixolt::test::TempDir;
    // The image size of 640 x 480 is what puts the image centre at (320, 240) in the monoscopic
    // test.
    synth::Options o = synth::QuickOptions(synth::Layout::Nadir, (*s_dir / "block").string(), 640, 480, 12);
    // Seed and origin are fixed because the tests rely on exact outcomes, such as an East value
    // beginning with 499989 and the presence of points 1, 3 and 5.
    o.seed = 5;
    o.origin = {500000.0, 4500000.0, 200.0};
    const synth::Result block = synth::Run(o);
    const std::string cli = (fs::path(support::ExecutableFolder()) / "pixolt-cli").string();
    fs::copy_file(block.passportPath, *s_dir / "Synth Cam.cvc");
    // Puts the tool's path in front of the arguments and reports its output on failure. It returns
    // nothing because ASSERT_EQ can be used only in a function returning void.
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), cli);
      const auto r = pixolt::test::RunCommand(args);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    };
    run({"new", (*s_dir / "Bundled").string(), "--passport", (*s_dir / "Synth Cam.cvc").string()});
    std::vector<std::string> add = {"add-images", (*s_dir / "Bundled" / "Bundled.pxo").string()};
    for (const synth::ImageTruth& image : block.images)
      add.push_back((*s_dir / "block" / "images" / image.name).string());
    run(add);
    run({"bundle", (*s_dir / "Bundled" / "Bundled.pxo").string()});
  }
  static void TearDownTestSuite() { delete s_dir; }

  // Gives the test a fresh "Site" folder, so changes an earlier test saved there cannot leak in.
  // The prompt is replaced before the document is opened, so a message shown while opening is
  // recorded as well.
  void SetUp() override {
    prompt = std::make_shared<platform::ScriptedPrompt>();
    previous = platform::SetPrompt(prompt);
    fs::remove_all(*s_dir / "Site");
    fs::create_directories(*s_dir / "Site");
    for (const auto& entry : fs::directory_iterator(*s_dir / "Bundled")) {
      const std::string name = entry.path().filename().string();
      // Top-level names beginning with "Bundled" take the new project name: substr(7) drops those
      // seven letters, so "Bundled.pxo" becomes "Site.pxo". Other names stay, and a subfolder is
      // copied whole with the names inside it unchanged.
      const fs::path target =
          *s_dir / "Site" / (name.rfind("Bundled", 0) == 0 ? "Site" + name.substr(7) : name);
      fs::copy(entry.path(), target, fs::copy_options::recursive);
    }
    ASSERT_TRUE(doc.OnOpenDocument((*s_dir / "Site" / "Site.pxo").string()));
    ReadTruth();
  }
  // GoogleTest calls this even when SetUp fails an assertion, so the earlier prompt is put back in
  // that case too.
  void TearDown() override { platform::SetPrompt(previous); }

  // Fills points and observations from the two truth files. Commas become blanks so that stream
  // extraction can split the fields, and a line that does not yield the expected values is
  // skipped. Observations keep the file's order, so front() is the first photograph listed for a
  // point.
  void ReadTruth() {
    std::ifstream ground(*s_dir / "block" / "truth" / "gcp.txt");
    std::string line;
    while (std::getline(ground, line)) {
      std::replace(line.begin(), line.end(), ',', ' ');
      std::istringstream f(line);
      int id;
      double x, y, z;
      if (f >> id >> x >> y >> z) points[id] = geometry::Point3(x, y, z);
    }
    std::ifstream pixels(*s_dir / "block" / "truth" / "gcp_pixels.txt");
    while (std::getline(pixels, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::replace(line.begin(), line.end(), ',', ' ');
      std::istringstream f(line);
      int id;
      Observation o;
      if (f >> id >> o.image >> o.u >> o.v) {
        // ImageIndex compares names exactly, so folder, extension and capitals are removed here to
        // match what GetName() returns.
        o.image = support::ToLower(support::FileTitle(o.image));
        observations[id].push_back(o);
      }
    }
  }

  // Gives the position of the image in the document, or -1 when no image has that name. Callers
  // that use it as a row number check for -1 first.
  int ImageIndex(const std::string& title) const {
    for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i)
      if (doc.m_arrImages[i].GetName() == title) return static_cast<int>(i);
    return -1;
  }

  // Goes from image pixel to drawing coordinates to a whole viewport pixel. That last rounding
  // means the canvas may receive a position a fraction of an image pixel away from the one asked
  // for, so checks on the result need a tolerance.
  static void ClickPixel(CImageCanvas* canvas, const QPointF& pixel, Qt::KeyboardModifiers modifiers) {
    const QPoint at = canvas->mapFromScene(canvas->DrawingOfPixel(pixel));
    QTest::mouseMove(canvas->viewport(), at);
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, modifiers, at);
  }

  // Pending events are processed first so that the picture shows the current state; timers can
  // fire during that call. With PIXOLT_SHOTS_DIR set, the picture is also copied there, and the
  // error code keeps a failed copy from throwing and failing the test.
  static void Shot(QWidget* widget, const std::string& name) {
    QApplication::processEvents();
    const fs::path file = test::SaveScreenshot(widget, name);
    if (const char* shots = std::getenv("PIXOLT_SHOTS_DIR")) {
      std::error_code ec;
      fs::copy_file(file, fs::path(shots) / file.filename(), fs::copy_options::overwrite_existing, ec);
    }
  }

  // Shared by the tests of the suite, hence static and held by pointer: it is created in
  // SetUpTestSuite and deleted in TearDownTestSuite.
  static pixolt::test::TempDir* s_dir;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<platform::Prompt> previous;
  CPixoltDoc doc;
  // Being ordered by ID, this map also fixes the row order of the point file written in the import
  // test.
  std::map<int, geometry::Point3> points;
  std::map<int, std::vector<Observation>> observations;
};

pixolt::test::TempDir* GeorefDialogsTest::s_dir = nullptr;

TEST_F(GeorefDialogsTest, ImportDialogReadsAFileWithHeaderAndRolesAndFixesTheOrigin) {
  const fs::path file = *s_dir / "points.csv";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // it is reopened for appending below.
  std::ofstream(file) << "# survey of the site\nName;East;North;Height\n";
  {
    // The inner block closes this stream, so the rows are on disk before the dialog reads the
    // file.
    std::ofstream out(file, std::ios::app);
    for (const auto& [id, p] : points)
      out << id << ";" << std::fixed << p.x() << ";" << p.y() << ";" << p.z() << "\r\n";
  }
  CABAPointsImportDlg dlg(&doc);
  dlg.show();
  dlg.SetFile(file.string());
  // The "#" line is dropped as a comment while the line of column names counts as data, hence one
  // row more than there are points.
  ASSERT_EQ(dlg.GetParsedList()->rowCount(), static_cast<int>(points.size()) + 1);  // the header line
  // Four fields, although the point lines end in CR LF: the carriage return must not add a column.
  EXPECT_EQ(dlg.GetParsedList()->columnCount(), 4);
  EXPECT_EQ(dlg.GetImportedList()->rowCount(), static_cast<int>(points.size()) + 1);

  // A header click offers the roles; "-> Z" on column 1 makes Z the East column.
  QTimer::singleShot(100, [] {
    // The header click below does not return while the menu is open. This therefore runs from a
    // timer started beforehand, inside the menu's own event loop.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // The first Down highlights "-> ID", so four of them reach the fourth entry, "-> Z".
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Enter);
  });
  QHeaderView* header = dlg.GetParsedList()->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 5, 5));
  // Row 0 holds the column names, so row 1 is the point with the lowest ID, and column 3 is Z. It
  // now shows the East value, about 11 below the block origin's 500000.
  EXPECT_EQ(dlg.GetImportedList()->item(1, 3)->text().toStdString().substr(0, 6), "499989");
  // Without this, Z would still be taken from the East column in the rest of the test.
  dlg.ResetRoles();
  Shot(&dlg, "import-dialog");

  // Save As writes the selected rows with the typed separator.
  dlg.GetSaveSeparatorEdit()->setText(";");
  ASSERT_TRUE(dlg.SaveSelectedAs((*s_dir / "saved.txt").string()));
  // SetFile selected the rows, the one with the column names included, so that row is saved first.
  // Its words come out in lower case, not as they were typed in the file.
  EXPECT_EQ(pixolt::test::ReadFile(*s_dir / "saved.txt").substr(0, 20), "name;east;north;heig");

  dlg.UnselectAll();
  // With nothing selected the dialog stays open, so the same object can go on to a successful
  // import.
  EXPECT_FALSE(dlg.Import());
  EXPECT_TRUE(prompt->Saw("Make a selection"));
  dlg.SelectAll();
  ASSERT_TRUE(dlg.Import());
  // The row of column names is selected as well but produces no point, so the counts agree.
  EXPECT_EQ(dlg.GetImported().size(), points.size());
  double minX = 1e300;
  for (const auto& [id, p] : points) minX = std::min(minX, p.x());
  EXPECT_DOUBLE_EQ(doc.m_ptOrigin.x(), minX);
  CPixoltDoc saved;
  // Reading the project again from disk shows that Import saved the origin and did not just change
  // it in memory.
  ASSERT_TRUE(saved.OnOpenDocument(doc.GetPathName()));
  EXPECT_DOUBLE_EQ(saved.m_ptOrigin.x(), minX);
}

// Walks through the dialog in the order its buttons allow: add points, collimate, Evaluate, Apply,
// OK. A second dialog on the same document then removes a collimation and is cancelled.
TEST_F(GeorefDialogsTest, CollimationByMouseEvaluateAndApply) {
  CABAPtCollDlg dlg(georef::CollimationMode::Gcp, &doc);
  ASSERT_TRUE(dlg.Initialise());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.windowTitle(), "GCP Collimation");
  EXPECT_FALSE(dlg.GetDistanceEdit()->isVisible());
  // "Add Points" through the import dialog.
  const fs::path file = *s_dir / "gcp.txt";
  fs::copy_file(*s_dir / "block" / "truth" / "gcp.txt", file, fs::copy_options::overwrite_existing);
  QTimer poll;
  bool imported = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* import = qobject_cast<CABAPointsImportDlg*>(QApplication::activeModalWidget())) {
      // Stops before anything else because Shot processes events: a timer still running could fire
      // again there and enter this handler a second time for the same dialog.
      poll.stop();
      import->SetFile(file.string());
      Shot(import, "import-in-collimation");
      // A successful Import closes the modal dialog, which lets the click on Add Points return. On
      // failure the flag stays false.
      imported = import->Import();
    }
  });
  poll.start(20);
  QTest::mouseClick(dlg.GetAddPointsButton(), Qt::LeftButton);
  ASSERT_TRUE(imported);
  EXPECT_EQ(dlg.GetPointList()->topLevelItemCount(), static_cast<int>(points.size()));
  // Adding the same points again adds none.
  poll.start(20);
  QTest::mouseClick(dlg.GetAddPointsButton(), Qt::LeftButton);
  EXPECT_TRUE(prompt->Saw("All selected points are invalid or already added"));
  dlg.SelectImage(0);
  // Cleared after the points were added, so that the check further down proves the collimation
  // clicks themselves set it.
  dlg.GetCollimation().m_bModified = false;

  int refined = 0;
  // Stands in for running the monoscopic dialog modally, which would wait for a user. Accepting
  // without touching anything keeps the positions it was opened with, and refined counts the
  // dialogs that got that far.
  dlg.m_runMonoDialog = [&](CMonoCollimationDlg& mono) {
    if (!mono.IsValid()) return int(QDialog::Rejected);
    mono.show();
    mono.ShowPhotograph(0);
    if (!QTest::qWaitForWindowExposed(&mono)) return int(QDialog::Rejected);
    if (refined++ == 0) Shot(&mono, "mono-collimation");
    return int(QDialog::Accepted);  // the automatic positions as they are
  };

  // Shift + click on the first photograph of each point collimates it there and on the others.
  int measured = 0;
  for (const auto& [id, list] : observations) {
    const int image = ImageIndex(list.front().image);
    ASSERT_GE(image, 0);
    dlg.SelectPoint(id);
    dlg.GetImageList()->setCurrentRow(image);
    // Brings the target into view in a window reaching 60 pixels to either side and 45 up and
    // down: a point at (300, 200) shows 240 to 360 by 155 to 245. The click in ClickPixel needs
    // the pixel to be visible.
    dlg.GetCanvas()->ShowPixelRect(QRectF(list.front().u - 60, list.front().v - 45, 120, 90));
    ClickPixel(dlg.GetCanvas(), QPointF(list.front().u, list.front().v), Qt::ShiftModifier);
    // Two observations mean that the automatic measurement found the point on at least one
    // photograph besides the clicked one.
    if (dlg.GetCollimation().GetObservations(id).size() >= 2) ++measured;
    if (id == 5) Shot(&dlg, "collimation-after-click");
  }
  // Not every point has to succeed, but eight must, and each of those must have passed through the
  // monoscopic dialog.
  EXPECT_GE(measured, 8);
  EXPECT_GE(refined, measured);
  EXPECT_TRUE(dlg.GetCollimation().m_bModified);
  ASSERT_TRUE(dlg.GetEvaluateButton()->isEnabled());

  // Neither or both modifiers: nothing happens.
  const auto before = dlg.GetCollimation().GetObservations(5);
  dlg.SelectPoint(5);
  ClickPixel(dlg.GetCanvas(), QPointF(100, 100), Qt::NoModifier);
  ClickPixel(dlg.GetCanvas(), QPointF(100, 100), Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(dlg.GetCollimation().GetObservations(5).size(), before.size());

  EXPECT_FALSE(dlg.GetApplyButton()->isEnabled());
  QTest::mouseClick(dlg.GetEvaluateButton(), Qt::LeftButton);
  // If Evaluate failed, the last message it showed is printed with the assertion.
  ASSERT_TRUE(dlg.GetApplyButton()->isEnabled()) << (prompt->log.empty() ? "" : prompt->log.back().text);
  EXPECT_TRUE(fs::exists(*s_dir / "Site" / "bundle" / "Site.atout_t"));
  EXPECT_TRUE(dlg.GetReportButton()->isEnabled());
  Shot(&dlg, "collimation-evaluated");
  // Evaluating is not enough for OK; the result must be applied first.
  EXPECT_FALSE(dlg.GetOkButton()->isEnabled());
  QTest::mouseClick(dlg.GetApplyButton(), Qt::LeftButton);
  EXPECT_TRUE(dlg.GetOkButton()->isEnabled());
  EXPECT_TRUE(fs::exists(*s_dir / "Site" / "bundle" / "Site.atout"));
  EXPECT_GT(doc.m_dMeanGSD, 0.0);
  Shot(&dlg, "collimation-applied");
  QTest::mouseClick(dlg.GetOkButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  // A second document read from disk shows that the orientation and the mean value were saved, not
  // just held by the open one.
  CPixoltDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(doc.GetPathName()));
  ASSERT_TRUE(saved.m_arrImages[0].m_pOrientationT);
  EXPECT_GT(saved.m_dMeanGSD, 0.0);

  // Ctrl + click removes a collimation.
  CABAPtCollDlg again(georef::CollimationMode::Gcp, &doc);
  ASSERT_TRUE(again.Initialise());
  again.show();
  // A reference into the dialog's own data: nImage is the image row and turns to -1 once the
  // collimation is removed, so it is used before the click.
  const auto& coll = again.GetCollimation().m_mapCollimations.at(5);
  ASSERT_GE(coll.nImage, 0);
  again.SelectPoint(5);
  again.GetImageList()->setCurrentRow(coll.nImage);
  ClickPixel(again.GetCanvas(), QPointF(coll.ptPixel.x(), coll.ptPixel.y()), Qt::ControlModifier);
  EXPECT_EQ(again.GetCollimation().m_mapCollimations.at(5).nImage, -1);
  // Cancel answered Yes puts the point files back as they were.
  const std::string points = pixolt::test::ReadFile(*s_dir / "Site" / "ControlPoints.gcp");
  QTest::mouseClick(again.GetEvaluateButton(), Qt::LeftButton);
  // The answer is queued first because the question is asked inside reject().
  prompt->answers = {true};
  again.reject();
  EXPECT_EQ(again.result(), QDialog::Rejected);
  EXPECT_EQ(pixolt::test::ReadFile(*s_dir / "Site" / "ControlPoints.gcp"), points);
}

// Sets the two ends of the reference distance directly from the true pixels, without clicks. The
// distance is first made too small and the question answered No, then set to its true value.
TEST_F(GeorefDialogsTest, ScaleModeAsksAboutASmallDistanceAndScales) {
  CABAPtCollDlg dlg(georef::CollimationMode::ScaleModel, &doc);
  ASSERT_TRUE(dlg.Initialise());
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Scale Model");
  EXPECT_FALSE(dlg.GetAddPointsButton()->isVisible());
  EXPECT_EQ(dlg.GetDistanceEdit()->text(), "5.000");
  for (int k = 0; k < 2; ++k) {
    std::vector<georef::PixelObservation> list;
    // The two ends, 0 and 1, are ground points 1 and 3.
    for (const Observation& o : observations[k == 0 ? 1 : 3])
      list.push_back({ImageIndex(o.image), geometry::Point2(o.u, o.v)});
    ASSERT_TRUE(dlg.GetCollimation().SetObservations(k, list));
  }
  const double distance = (points[1] - points[3]).norm();
  dlg.GetDistanceEdit()->setText("0.05");
  prompt->answers = {false};
  dlg.Evaluate();
  EXPECT_TRUE(prompt->Saw("Reference distance seems to be small.\nContinue anyway?"));
  EXPECT_FALSE(dlg.GetApplyButton()->isEnabled());
  // Fixed notation with six decimals keeps an exponent out of the edit field.
  dlg.GetDistanceEdit()->setText(QString::number(distance, 'f', 6));
  dlg.Evaluate();
  ASSERT_TRUE(dlg.GetApplyButton()->isEnabled());
  Shot(&dlg, "scale-model");
  dlg.ApplyToImages();
  ASSERT_TRUE(dlg.GetOkButton()->isEnabled());
  // Unlike in the control-point mode, no such file exists after the scale has been applied.
  EXPECT_FALSE(fs::exists(*s_dir / "Site" / "bundle" / "Site.atout"));
}

TEST_F(GeorefDialogsTest, MonoDialogBrowsesWrapsRemovesAndKeepsItsZoom) {
  std::vector<std::string> photos;
  for (int i = 0; i < 3; ++i) photos.push_back(doc.m_arrImages[static_cast<std::size_t>(i)].GetPath());
  const double missing = CMonoCollimationDlg::kMissing;
  // The first photograph has a position in both lists, the second in neither and the third only in
  // the first list.
  CMonoCollimationDlg dlg(photos, {{100, 100}, {missing, missing}, {200, 150}},
                          {{100, 100}, {missing, missing}, {missing, missing}});
  ASSERT_TRUE(dlg.IsValid());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  ASSERT_EQ(dlg.ShowPhotograph(0), 1);
  // Three photographs have indices 0 to 2, so 3 is refused and the first one stays shown, as the
  // caption confirms.
  EXPECT_EQ(dlg.ShowPhotograph(3), 0);
  EXPECT_TRUE(dlg.GetCaption()->text().startsWith("Image 1/3 - "));
  CImageCanvas* canvas = dlg.GetCanvas();
  // At zoom 2 one screen pixel is half an image pixel, which the steps below depend on.
  canvas->SetZoom(2.0);

  // Entry 1 has neither position: the mark sits at the image centre, predicted colour.
  QTest::keyClick(canvas, Qt::Key_PageDown);
  EXPECT_EQ(dlg.GetCurrent(), 1);
  EXPECT_EQ(*canvas->GetMarkPixel(0), QPointF(320, 240));
  EXPECT_DOUBLE_EQ(canvas->GetZoom(), 2.0);  // the zoom stays
  EXPECT_LT((canvas->GetCentrePixel() - QPointF(320, 240)).manhattanLength(), 2.0);

  // Shift + click measures; a keypad 6 moves one screen pixel right (half an image pixel here).
  ClickPixel(canvas, QPointF(300, 200), Qt::ShiftModifier);
  // The tolerance allows for the rounding of the click to a whole screen pixel, 0.5 image pixels
  // at this zoom.
  EXPECT_NEAR(dlg.GetMeasured()[1].x(), 300, 0.6);
  const double x = dlg.GetMeasured()[1].x();
  QTest::keyClick(canvas, Qt::Key_6, Qt::KeypadModifier);
  EXPECT_NEAR(dlg.GetMeasured()[1].x(), x + 0.5, 1e-9);
  // Ctrl + click clears the measurement but keeps the mark where it was.
  ClickPixel(canvas, QPointF(10, 10), Qt::ControlModifier);
  EXPECT_TRUE(CMonoCollimationDlg::IsMissing(dlg.GetMeasured()[1]));
  EXPECT_NEAR(dlg.GetPredicted()[1].x(), x + 0.5, 1e-9);
  Shot(&dlg, "mono-cleared");

  // Wrapping round, then removal until nothing is left to show.
  QTest::keyClick(canvas, Qt::Key_PageDown);
  QTest::keyClick(canvas, Qt::Key_PageDown);
  EXPECT_EQ(dlg.GetCurrent(), 0);
  QTest::keyClick(canvas, Qt::Key_PageUp);
  EXPECT_EQ(dlg.GetCurrent(), 2);
  // Removing entry 2 moves on to 0, and removing 0 moves on to 1. When 1 goes as well nothing
  // remains, so the message appears and the current index stays at 1.
  QTest::mouseClick(dlg.GetRemoveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.GetCurrent(), 0);
  QTest::mouseClick(dlg.GetRemoveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.GetCurrent(), 1);
  QTest::mouseClick(dlg.GetRemoveButton(), Qt::LeftButton);
  EXPECT_TRUE(prompt->Saw("No more image to display"));
  EXPECT_EQ(dlg.GetCurrent(), 1);

  // Counts that differ end the dialog at once.
  CMonoCollimationDlg bad(photos, {{1, 1}}, {{1, 1}});
  EXPECT_EQ(bad.exec(), QDialog::Rejected);
}

}  // namespace

}  // namespace pixolt

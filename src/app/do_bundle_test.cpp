// Do Bundle in the main frame, in a real X server: a synthesised block of photographs is
// oriented through the command (progress dialogs, short report, bundle model, camera glyphs,
// images pane, status text, Top view), and a second Do Bundle answered No leaves it as it is.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include "app/app_test_fixture.h"
#include "app/child_frame.h"
#include "app/command_actions.h"
#include "app/main_frame.h"
#include "orientation/orientation_command.h"
#include "project/commands.h"
#include "project/image_import.h"
#include "synth/synth.h"
#include "ui/images_view.h"
#include "ui/progress_dlg.h"
#include "ui/short_report_dlg.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;
using namespace project::commands;
using pixolt::test::OnModal;

namespace {

constexpr int kImages = 8;
constexpr char kAgainQuestion[] = "This dataset was already bundled.\nDo you want to bundle it again?";

// A nadir block of small photographs with the synthesiser's camera as the project passport,
// made the way New Project and Add Images make it. Returns the project file.
std::string MakeSynthProject(const fs::path& dir) {
  synth::Options o = synth::QuickOptions(synth::Layout::Nadir, (dir / "scene").string(), 800, 600, kImages);
  o.seed = 3;
  const synth::Result scene = synth::Run(o);
  EXPECT_EQ(scene.images.size(), std::size_t(kImages));

  support::CreateAppFolders();
  fs::copy_file(scene.passportPath, fs::path(passport::GetPassportArchiveFolder()) / "Synth Cam.cvc");
  const project::NewProjectRequest request{dir.string(), "Block", "Synth Cam.cvc", false};
  EXPECT_EQ(project::ValidateAndCreateProjectFolder(request), std::nullopt);
  CPixoltDoc doc;
  EXPECT_TRUE(project::RunNewCommand(doc, request));
  std::vector<std::string> photos;
  photos.reserve(kImages);
  for (int i = 0; i < kImages; ++i)
    photos.push_back((dir / "scene" / "images" / synth::ImageName(i)).string());
  const project::AddImagesOutcome added = project::AddImagesToProject(doc, photos);
  EXPECT_EQ(added.imported, kImages);
  EXPECT_TRUE(added.saved);
  doc.OnCloseDocument();
  return project::ProjectFileOf(request);
}

// Size and write time of every file below the folder: a rewrite changes one of them.
using FolderState = std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>>;
FolderState StateOf(const fs::path& folder) {
  FolderState state;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) state[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
  return state;
}

// The process dialogs as the user sees them: how often one was shown and the captions it
// showed while visible.
class ProcessDialogWatcher : public QObject {
 public:
  ProcessDialogWatcher() { qApp->installEventFilter(this); }
  ~ProcessDialogWatcher() override { qApp->removeEventFilter(this); }
  int shown = 0;
  std::vector<std::string> captions;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (auto* dlg = qobject_cast<CProgressDlgWindow*>(watched)) {
      if (event->type() == QEvent::Show) ++shown;
      if (event->type() == QEvent::WindowTitleChange && dlg->isVisible())
        captions.push_back(dlg->windowTitle().toStdString());
    }
    return false;
  }
};

// Pixels of `after` that differ clearly from `before` (pictures of the same widget).
int ChangedPixels(const QImage& before, const QImage& after) {
  if (before.size() != after.size()) return -1;
  int changed = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) {
      const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 40)
        ++changed;
    }
  return changed;
}

// Pixels of the glyphs' yellow, shaded or not.
int YellowPixels(const QImage& image) {
  int yellow = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 120 && c.green() > 120 && c.blue() < 60 && std::abs(c.red() - c.green()) < 40) ++yellow;
    }
  return yellow;
}

// Pixels of the images pane's "oriented" stripe colour.
int StripePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(255, 255, 0)) ++count;
  return count;
}

QImage Picture(QWidget* widget) {
  QTest::qWait(200);  // the renders and the pane's lazy thumbnails
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class DoBundleTest : public pixolt::test::RunningAppTest {
 protected:
  void BeforeStart() override { project = MakeSynthProject(dir.path()); }

  std::string project;
};

TEST_F(DoBundleTest, OrientsTheBlockShowsItAndAsksBeforeBundlingAgain) {
  ASSERT_TRUE(m_app->OpenDocumentFile(project));
  CChildFrame* child = frame->GetActiveChildFrame();
  ASSERT_NE(child, nullptr);
  CPixoltDoc* doc = child->GetViewDocument();
  ASSERT_NE(doc, nullptr);
  auto* pane = qobject_cast<CImagesView*>(child->GetImagesPane());
  ASSERT_NE(pane, nullptr);
  QWidget* view = child->GetView();
  ASSERT_EQ(doc->m_arrImages.size(), std::size_t(kImages));
  frame->UpdateCommandUI();
  ASSERT_TRUE(frame->GetCommandActions()->Get(ID_WORKFLOW_DOBUNDLE)->isEnabled());
  EXPECT_EQ(frame->GetStatusPane(project::panes::ID_PANE_PROJECT)->text(),
            "8 images (0 bundled - 0 reconstructed)");
  EXPECT_TRUE(doc->m_mapModels.empty());
  const QImage emptyView = Picture(view);
  const int stripesBefore = StripePixels(Picture(pane));

  // ---- Do Bundle
  int paneRefills = 0;
  QObject::connect(pane->GetList()->model(), &QAbstractItemModel::modelReset, [&] { ++paneRefills; });
  ProcessDialogWatcher dialogs;
  std::vector<std::string> report;
  int reports = 0;
  auto reportCloser = OnModal<CShortReportDlg>([&](CShortReportDlg* dlg) {
    ++reports;
    QTreeWidget* list = dlg->GetList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      report.push_back(list->topLevelItem(i)->text(0).toStdString());
    dlg->accept();
  });
  ASSERT_TRUE(frame->RunCommand(ID_WORKFLOW_DOBUNDLE));
  reportCloser.reset();

  for (const auto& entry : m_prompt->log) ADD_FAILURE() << "unexpected prompt: " << entry.text;
  // Three stages, each in the process dialog with its caption.
  EXPECT_EQ(dialogs.shown, 3);
  EXPECT_EQ(dialogs.captions,
            (std::vector<std::string>{"finding features", "matching features", "Run bundle"}));

  // The short report.
  EXPECT_EQ(reports, 1);
  ASSERT_EQ(report.size(), 8u);
  int cameras = 0, points = 0;
  ASSERT_TRUE(orientation::ReadResultCounts(doc->GetProjectFilePath("", "bro"), cameras, points));
  EXPECT_EQ(cameras, kImages);
  EXPECT_GT(points, 500);
  EXPECT_EQ(report[0], "8 images processed");
  EXPECT_TRUE(std::regex_match(report[1], std::regex("Find feature: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}")))
      << report[1];
  EXPECT_TRUE(std::regex_match(report[2], std::regex("Match feature: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}")))
      << report[2];
  EXPECT_EQ(report[3], "Tie Points: " + std::to_string(points));
  // The engine's mean reprojection error of the run, a fraction of a pixel on this block.
  std::smatch error;
  ASSERT_TRUE(std::regex_match(report[4], error, std::regex("Mean reprojection error: (\\d+\\.\\d\\d) px")))
      << report[4];
  EXPECT_LT(std::stod(error[1]), 2.0);
  EXPECT_TRUE(std::regex_match(report[5], std::regex("Bundle: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))) << report[5];
  EXPECT_EQ(report[6], "Bundled images: 8");
  EXPECT_TRUE(std::regex_match(report[7], std::regex("Process Time \\d\\d:\\d\\d:\\d\\d"))) << report[7];

  // Every image oriented; the bundle model and one glyph per image in the scene.
  for (const CPixoltImage& img : doc->m_arrImages) {
    EXPECT_TRUE(img.m_bOriented) << img.GetName();
    EXPECT_NE(img.m_pOrientation, nullptr) << img.GetName();
    const CVTKModel* glyph = doc->FindModel(img.GetName());
    ASSERT_NE(glyph, nullptr) << img.GetName();
    EXPECT_TRUE(glyph->IsGlyph());
    EXPECT_TRUE(glyph->GetActor()->GetVisibility()) << img.GetName();
  }
  const CVTKModel* cloud = doc->FindModel(doc->GetProjectFilePath("", "vtp"));
  ASSERT_NE(cloud, nullptr);
  EXPECT_TRUE(doc->m_bBundleModelLoaded);
  EXPECT_GT(cloud->GetNumberOfPoints(), 500);
  EXPECT_TRUE(cloud->GetActor()->GetVisibility());
  EXPECT_EQ(doc->m_mapModels.size(), std::size_t(kImages + 1));

  // The status text, the images pane and the view on the Top preset.
  EXPECT_EQ(frame->GetStatusPane(project::panes::ID_PANE_PROJECT)->text(),
            "8 images (8 bundled - 0 reconstructed)");
  EXPECT_GE(paneRefills, 1);
  EXPECT_EQ(pane->GetList()->model()->rowCount(), kImages);
  vtkCamera* camera = doc->GetScene().GetRenderer()->GetActiveCamera();
  double direction[3], up[3];
  camera->GetDirectionOfProjection(direction);
  camera->GetViewUp(up);
  EXPECT_NEAR(direction[2], -1.0, 1e-6);
  EXPECT_NEAR(up[1], 1.0, 1e-6);

  // What the user sees: the window (once the refilled pane has painted and made its thumbnails),
  // the oriented stripes in the pane, and the view's cloud and glyphs one at a time against the
  // empty view.
  EXPECT_TRUE(QTest::qWaitFor([&] { return pane->GetThumbnails().Get(0) != nullptr; }, 5000));
  QTest::qWait(200);
  const fs::path shot = pixolt::test::SaveScreenshot(frame, "do_bundle");
  if (const QByteArray folder = qgetenv("PIXOLT_SCREENSHOT_DIR"); !folder.isEmpty()) {
    fs::create_directories(folder.toStdString());
    fs::copy_file(shot, fs::path(folder.toStdString()) / "do_bundle.png",
                  fs::copy_options::overwrite_existing);
  }
  EXPECT_GT(StripePixels(Picture(pane)), stripesBefore + 5 * 20);
  const QImage both = Picture(view);
  doc->SetCameraPositionsShown(0);
  const QImage cloudOnly = Picture(view);
  doc->SetCameraPositionsShown(1);
  doc->SetBundleModelShown(0);
  const QImage glyphsOnly = Picture(view);
  doc->SetBundleModelShown(1);
  // Points of one pixel: a few thousand of them.
  EXPECT_GT(ChangedPixels(emptyView, cloudOnly), 2000) << "no point cloud drawn";
  EXPECT_GT(ChangedPixels(emptyView, glyphsOnly), 8 * 20) << "no glyphs drawn";
  EXPECT_GT(YellowPixels(glyphsOnly), 8 * 20) << "the glyphs are not yellow";
  EXPECT_GT(ChangedPixels(emptyView, both), ChangedPixels(emptyView, cloudOnly) / 2);

  // ---- Do Bundle again, answered No: nothing happens.
  const FolderState files = StateOf(fs::path(project).parent_path());
  const QString status = frame->GetStatusPane(project::panes::ID_PANE_PROJECT)->text();
  m_prompt->answers = {false};
  reports = 0;
  auto again = OnModal<CShortReportDlg>([&](CShortReportDlg* dlg) {
    ++reports;
    dlg->accept();
  });
  EXPECT_TRUE(frame->RunCommand(ID_WORKFLOW_DOBUNDLE));
  QTest::qWait(100);
  again.reset();
  ASSERT_EQ(m_prompt->log.size(), 1u);
  EXPECT_EQ(m_prompt->log[0].text, kAgainQuestion);
  EXPECT_TRUE(m_prompt->log[0].question);
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Question);
  EXPECT_EQ(dialogs.shown, 3);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(StateOf(fs::path(project).parent_path()), files);
  EXPECT_EQ(frame->GetStatusPane(project::panes::ID_PANE_PROJECT)->text(), status);
  EXPECT_EQ(doc->m_mapModels.size(), std::size_t(kImages + 1));
  for (const CPixoltImage& img : doc->m_arrImages) EXPECT_TRUE(img.m_bOriented) << img.GetName();
}

}  // namespace

}  // namespace pixolt

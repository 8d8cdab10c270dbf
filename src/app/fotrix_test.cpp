// Build Fotrix and View Fotrix in the main frame, in a real X server, over a reconstructed
// synthesised block: the containers are written, View Fotrix starts the viewer program with the
// selected image's container, and a pixel picked in the viewer's window lies where the
// synthesiser's truth has that pixel's surface point (within 2 ground sample distances).

#include <gtest/gtest.h>

#include <QAction>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkStaticPointLocator.h>
#include <Eigen/Geometry>
#include <opencv2/core/persistence.hpp>

#include "app/app_test_fixture.h"
#include "app/child_frame.h"
#include "app/command_actions.h"
#include "app/main_frame.h"
#include "fotrix/fotrix_model.h"
#include "fotrix/fotrix_pick.h"
#include "fotrix_viewer/fotrix_image_view.h"
#include "fotrix_viewer/fotrix_viewer_window.h"
#include "geometry/vtp_io.h"
#include "project/commands.h"
#include "project/project_info_text.h"
#include "reconstruction/fotrix_build.h"
#include "support/text_case.h"
#include "synth/options.h"
#include "synth/truth_files.h"
#include "testing/block_cache.h"
#include "ui/images_view.h"

namespace pixolt {

namespace fs = std::filesystem;
using namespace project::commands;

namespace {

// Runs the two Fotrix commands on a small synthesised block and measures the resulting picks
// against that block's own truth files. The fixture copies the reconstructed block into the test's
// folder before the application starts, and the test opens the copy, builds the containers and
// sends one to the viewer program. It then opens the same container in a viewer window of its own
// process, where it can click and read the text. The coordinates read there pass through a
// similarity fitted on the camera centres into the truth frame, where errors are counted in ground
// sample distances. Each stage needs the one before it.
class FotrixCommandTest : public pixolt::test::RunningAppTest {
 protected:
  void BeforeStart() override {
    pixolt::test::BlockRecipe recipe;
    recipe.synth = synth::QuickOptions(synth::Layout::Nadir, "", 800, 600, 12);
    recipe.synth.seed = 7;
    recipe.synth.writeSurface = true;
    recipe.synth.maxSurfacePoints = 100000;
    recipe.reconstruct = {"--step", "5"};
    recipe.reconstructed = true;
    block = pixolt::test::CopyOfBlock(recipe, dir.path());
    ASSERT_FALSE(block.project.empty());
  }

  pixolt::test::BlockCopy block;
};

}  // namespace

TEST_F(FotrixCommandTest, BuildViewAndPickAgreeWithTheTruth) {
  ASSERT_TRUE(m_app->OpenDocumentFile(block.project.string()));
  CChildFrame* child = frame->GetActiveChildFrame();
  ASSERT_NE(child, nullptr);
  CPixoltDoc* doc = child->GetViewDocument();
  ASSERT_NE(doc, nullptr);
  // The frame refreshes its commands on a timer, so the test asks for a refresh before it reads
  // the enabled states.
  frame->UpdateCommandUI();
  ASSERT_TRUE(frame->GetCommandActions()->Get(ID_WORKFLOW_BUILDFOTRIX)->isEnabled());
  ASSERT_TRUE(frame->GetCommandActions()->Get(ID_WORKFLOW_VIEWFOTRIXMODEL)->isEnabled());

  // ---- Build Fotrix
  ASSERT_TRUE(frame->RunCommand(ID_WORKFLOW_BUILDFOTRIX));
  ASSERT_FALSE(m_prompt->log.empty());
  const std::string closing = m_prompt->log.back().text;
  // The process time differs from run to run, so only the start of the message is matched and the
  // count captured.
  const QRegularExpressionMatch built =
      QRegularExpression("^(\\d+) Fotrix model built\nProcess Time: ").match(QString::fromStdString(closing));
  ASSERT_TRUE(built.hasMatch()) << closing;
  const std::vector<std::string> containers = fotrix::ListFotrixFiles(reconstruction::FotrixFolder(*doc));
  // The count in the message, the files in the folder and the project information must all agree.
  EXPECT_EQ(built.captured(1).toInt(), int(containers.size()));
  ASSERT_GE(containers.size(), 3u);
  EXPECT_NE(project::ProjectInfoText(*doc).find("- Fotrix models: " + std::to_string(containers.size())),
            std::string::npos);

  // ---- View Fotrix with an image selected: the viewer program gets its container.
  int selected = -1;
  // The loop ends at the first image that has a container: if images 0 and 1 have none and image 2
  // has one, `selected` becomes 2. It stays -1 when there is none.
  for (int i = 0; i < int(doc->m_arrImages.size()) && selected < 0; ++i)
    if (!reconstruction::FotrixModelOfImage(doc->m_arrImages[std::size_t(i)]).empty()) selected = i;
  ASSERT_GE(selected, 0);
  const std::string container = reconstruction::FotrixModelOfImage(doc->m_arrImages[std::size_t(selected)]);
  auto* pane = qobject_cast<CImagesView*>(child->GetImagesPane());
  ASSERT_NE(pane, nullptr);
  // The pane marks the images that have one.
  EXPECT_TRUE(pane->HasFotrixModel(doc->m_arrImages[std::size_t(selected)].GetName()));
  pane->SelectImage(selected);
  if (const char* folder = std::getenv("PIXOLT_TEST_SCREENSHOTS")) {
    QTest::qWait(300);
    frame->grab().save(QString(folder) + "/fotrix_main_frame.png");
  }
  ASSERT_EQ(ui::SelectedImage(*doc), selected);
  // A message from the command would lengthen the prompt log, so an unchanged size means that it
  // ran without complaint. The build's message is already in the log, so back() has an entry to
  // print.
  const std::size_t promptsBefore = m_prompt->log.size();
  ASSERT_TRUE(frame->RunCommand(ID_WORKFLOW_VIEWFOTRIXMODEL));
  EXPECT_EQ(m_prompt->log.size(), promptsBefore) << m_prompt->log.back().text;
  std::ifstream logFile(doc->GetLogFilePath());
  const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  // The process id is taken from the project's log file; it is needed both to inspect the viewer
  // program and to end it.
  const QRegularExpressionMatch started =
      QRegularExpression("Started (\\S+pixolt-fotrix-viewer) \\(process (\\d+)\\)")
          .match(QString::fromStdString(logText));
  ASSERT_TRUE(started.hasMatch()) << logText;
  const pid_t viewerPid = pid_t(started.captured(2).toLongLong());
  // Until a new process has loaded its program, /proc may still show the command line of the
  // process that started it.
  QTest::qWait(300);
  std::ifstream cmdline("/proc/" + std::to_string(viewerPid) + "/cmdline");
  // Arguments in cmdline are separated by null bytes. Reading through stream buffer iterators
  // keeps them, and std::string::find searches past them.
  const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_NE(args.find(container), std::string::npos) << args;
  ::kill(viewerPid, SIGTERM);

  // ---- The viewer's window: pick a pixel near the middle of the model's points.
  CFotrixViewerWindow viewer;
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  // Open returns an error text, so nullopt means success; the model is dereferenced only after
  // that.
  ASSERT_EQ(viewer.Open(QString::fromStdString(container)), std::nullopt);
  const fotrix::FotrixModel& model = *viewer.Model();
  EXPECT_EQ(model.imageTitle, doc->m_arrImages[std::size_t(selected)].GetName());
  geometry::Point2 mean(0.0, 0.0);
  for (const fotrix::FotrixPoint& p : model.points) {
    geometry::Point2 pix;
    ASSERT_TRUE(model.orientation.Pt3dToPix(p.position, pix));
    mean += pix;
  }
  mean /= double(model.points.size());
  CFotrixImageView* view = viewer.ImageView();
  // Rounding to a whole widget pixel moves the click slightly off the mean. That is why the shown
  // pixel may differ by up to 2 and why later checks start from `pixel`, not `mean`.
  const QPoint click = view->PixelToWidget(QPointF(mean.x(), mean.y())).toPoint();
  QTest::mouseClick(view, Qt::LeftButton, {}, click);
  const QRegularExpressionMatch shown =
      QRegularExpression("Pixel \\(([-\\d.]+), ([-\\d.]+)\\): X = ([-\\d.]+)  Y = ([-\\d.]+)  Z = ([-\\d.]+)")
          .match(viewer.CoordinateText());
  ASSERT_TRUE(shown.hasMatch()) << viewer.CoordinateText().toStdString();
  const geometry::Point2 pixel(shown.captured(1).toDouble(), shown.captured(2).toDouble());
  const geometry::Point3 picked(shown.captured(3).toDouble(), shown.captured(4).toDouble(),
                                shown.captured(5).toDouble());
  EXPECT_LT((pixel - mean).norm(), 2.0);
  if (const char* folder = std::getenv("PIXOLT_TEST_SCREENSHOTS"))
    viewer.grab().save(QString(folder) + "/fotrix_viewer.png");

  // ---- The truth: the block placed on the true cameras by their centres.
  const std::map<std::string, COrientation> truth =
      synth::CamerasByTitle(synth::ReadCamerasFile((block.block / "truth" / "cameras.txt").string()));
  std::vector<Eigen::Vector3d> from, to;
  for (const CPixoltImage& img : doc->m_arrImages) {
    const auto found = truth.find(support::ToLower(img.GetName()));
    // An image lacking an orientation or a true camera is left out of both lists, so from[i] and
    // to[i] stay the same camera.
    if (!img.m_bOriented || !img.m_pOrientationT || found == truth.end()) continue;
    // The document's origin is added back here. The picked point later goes through S with no such
    // shift, so both must be in full coordinates.
    from.push_back(img.m_pOrientationT->GetN() + doc->m_ptOrigin);
    to.push_back(found->second.GetN());
  }
  // A similarity in space needs at least three point pairs.
  ASSERT_GE(from.size(), 3u);
  Eigen::Matrix3Xd a(3, from.size()), b(3, to.size());
  for (std::size_t i = 0; i < from.size(); ++i)
    a.col(Eigen::Index(i)) = from[i], b.col(Eigen::Index(i)) = to[i];
  // The last argument lets the fit include a scale besides rotation and translation, since images
  // alone do not fix a block's size.
  const Eigen::Matrix4d S = Eigen::umeyama(a, b, true);

  cv::FileStorage scene((block.block / "truth" / "scene.json").string(),
                        cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
  const double gsd = double(scene["layout_figures"]["nominal_gsd_m"]);
  ASSERT_GT(gsd, 0.0);
  COrientation camera = truth.at(support::ToLower(model.imageTitle));
  // The position and rotation stay true while the interior comes from the container, so that
  // projected points and picked pixels refer to the same image geometry.
  camera.SetInterior(model.orientation.GetWidth(), model.orientation.GetHeight(),
                     model.orientation.GetFocalPixels(), model.orientation.GetPrincipalPoint().x(),
                     model.orientation.GetPrincipalPoint().y());
  geometry::VtpFileContent surface;
  ASSERT_TRUE(geometry::ReadVtpPolyData((block.block / "truth" / "surface.vtp").string(), surface));
  auto locator = vtkSmartPointer<vtkStaticPointLocator>::New();
  locator->SetDataSet(surface.polyData);
  locator->BuildLocator();
  vtkDataArray* normals = surface.polyData->GetPointData()->GetArray("Normals");
  // A pick placed in the truth frame: how far the true camera sees it from the picked pixel
  // (across), and how far it lies from the true surface (the nearest sample's tangent plane).
  auto errors = [&](const geometry::Point2& at, const geometry::Point3& point, double& across, double& off) {
    const Eigen::Vector3d placed = (S * point.homogeneous()).head<3>();
    geometry::Point2 seen;
    // Pixels become a length at the point's distance: 3 pixels seen from 50 m with a focal length
    // of 1000 pixels give 0.15 m. A point that does not project gets infinity and so fails the
    // limit.
    across = camera.Pt3dToPix(geometry::Point3(placed), seen)
                 ? (seen - at).norm() * (placed - camera.GetN()).norm() / camera.GetFocalPixels()
                 : std::numeric_limits<double>::infinity();
    const vtkIdType k = locator->FindClosestPoint(placed.data());
    Eigen::Vector3d sample, normal(0.0, 0.0, 0.0);
    surface.polyData->GetPoint(k, sample.data());
    if (normals) normals->GetTuple(k, normal.data());
    // Distance along the normal ignores the gap between samples: with normal (0, 0, 1) and an
    // offset of (0.3, 0, 0.05) the result is 0.05. Without a usable normal the full distance to
    // the sample counts.
    off = normal.norm() > 0.0 ? std::abs(normal.normalized().dot(placed - sample)) : (placed - sample).norm();
  };
  double across = 0.0, off = 0.0;
  errors(pixel, picked, across, off);
  EXPECT_LT(across, 2.0 * gsd) << "picked " << picked.transpose();
  // Along the ray the pick is as good as the dense points around it, and one of them may be a
  // stray: the clicked pick and those around it, their median within 2 GSD of the surface.
  fotrix::CFotrixPicker picker(model);
  std::vector<double> offs{off};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      // The centre is already in `offs` from the click, so the grid adds at most eight values, 16
      // pixels apart.
      if (dx == 0 && dy == 0) continue;
      const geometry::Point2 at = pixel + geometry::Point2(16.0 * dx, 16.0 * dy);
      const auto around = picker.PickBlock(at);
      if (!around) continue;  // off the model's points
      double a = 0.0, o = 0.0;
      errors(at, *around, a, o);
      // Each pick has to meet the limit across the ray, as a stray depth moves a point along its
      // ray and hardly changes where the camera sees it.
      EXPECT_LT(a, 2.0 * gsd) << "picked " << around->transpose() << " at " << at.transpose();
      offs.push_back(o);
    }
  ASSERT_GE(offs.size(), 5u);
  // With nine values this is index 4, the middle one; with eight it is also index 4, the upper of
  // the two middle ones. nth_element puts the right value at that position, so the iterator stays
  // usable afterwards.
  const auto median = offs.begin() + std::ptrdiff_t(offs.size() / 2);
  std::nth_element(offs.begin(), median, offs.end());
  EXPECT_LT(*median, 2.0 * gsd);
  std::cout << "picked point off by " << across / gsd << " GSD across and " << off / gsd
            << " GSD from the true surface; median of " << offs.size() << " picks around it " << *median / gsd
            << " GSD" << std::endl;
}

}  // namespace pixolt

// The project's 3D view in a real X server: scene, presets, picking, recentring, cursors, keys,
// glyph selection and scale, and the off-screen picture of the command line.

#include "view3d/widgets/pixolt_view.h"

#include <gtest/gtest.h>

#include <QVTKInteractor.h>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/profile.h"
#include "support/profile_keys.h"
#include "support/system_info.h"
#include "testing/gui_app.h"
#include "testing/run_command.h"
#include "testing/test_env.h"
#include "view3d/model_display_rules.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"
#include "view3d/widgets/view_test_project.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// Where the command line's picture goes: beside the screenshots.
fs::path ArtefactFolder() {
  fs::path folder = fs::path(support::ExecutableFolder()) / "test-artefacts";
  // create_directories accepts a folder that is already there, so repeated calls and repeated runs
  // need no check.
  fs::create_directories(folder);
  return folder;
}

// Reads the saved picture back from disk, so the pixels that a test counts are those of the file
// left for inspection. If the file can't be loaded, the QImage is 0 x 0 and the colour counts stay
// at zero.
QImage Screenshot(QWidget* widget, const std::string& name) {
  return QImage(QString::fromStdString(pixolt::test::SaveScreenshot(widget, name).string()));
}

// VTK's camera getters return a pointer to the camera's own array, which changes when the camera
// moves. The copy made here keeps a value from before a click or drag comparable with the one
// after it.
geometry::Vector3 Vec(const double* v) {
  return geometry::Vector3(v[0], v[1], v[2]);
}

// Pixels of a picture that differ clearly from both background colours' mix: the model and the
// glyphs. Returns the mean column of reddish and of greenish pixels.
struct ColourSpread {
  // Pixel counts; the column fields hold sums of x during the scan and become means at its end.
  int red = 0, green = 0;
  double redColumn = 0, greenColumn = 0;
};
ColourSpread ModelColours(const QImage& image) {
  ColourSpread s;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits keep the two classes apart and leave other colours out: (200, 50, 40) counts as
      // red, while yellow (255, 255, 0) is neither, its red and green both being above 110. The
      // default top background (0, 32, 64) has no channel above 150.
      if (c.red() > 150 && c.green() < 110 && c.blue() < 90) {
        ++s.red;
        s.redColumn += x;
      } else if (c.green() > 150 && c.red() < 110 && c.blue() < 90) {
        ++s.green;
        s.greenColumn += x;
      }
    }
  }
  // Without a pixel of a colour its mean stays 0, which looks like the left edge. Callers
  // therefore check the counts before they compare columns.
  if (s.red) s.redColumn /= s.red;
  if (s.green) s.greenColumn /= s.green;
  return s;
}

// Gives each test its own project in a temporary folder, a reset profile and a scripted prompt.
// SetUp doesn't open the project: a test calls Open itself, after writing the profile values that
// the opening is to find.
class PixoltViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before the first widget, and the environment is reset
    // before the project is made, so that values written by an earlier test don't reach this one.
    pixolt::test::EnsureGuiApplication();
    pixolt::test::ResetIsolatedEnvironment();
    prompt = std::make_shared<platform::ScriptedPrompt>();
    // SetPrompt hands back the prompt it replaces, which TearDown puts in place again for the
    // tests that follow.
    previousPrompt = platform::SetPrompt(prompt);
    project = pixolt::test::MakeThreeCameraProject(dir.path());
  }
  void TearDown() override {
    // The view goes before the document that it shows. A test may have reset one or both already;
    // resetting an empty unique_ptr does nothing.
    view.reset();
    doc.reset();
    platform::SetPrompt(previousPrompt);
  }

  void Open(int width = 800, int height = 600) {
    doc = std::make_unique<CPixoltDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(project));
    view = std::make_unique<CPixoltView>(doc.get());
    view->resize(width, height);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // qWait runs the event loop while it waits, so timers fire and queued repaints are handled; a
    // plain sleep would hold them all back.
    QTest::qWait(600);  // past the settle timer
    view->Render();
  }

  vtkCamera* Camera() const { return doc->GetScene().GetRenderer()->GetActiveCamera(); }

  void SendMove(const QPoint& pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    // A move has no causing button, so that argument is NoButton and the buttons held down go into
    // the next one. sendEvent returns after the handler has run, so its effects can be checked at
    // once.
    QMouseEvent move(QEvent::MouseMove, pos, view->mapToGlobal(pos), Qt::NoButton, buttons, mods);
    QCoreApplication::sendEvent(view.get(), &move);
  }

  // Widget pixels whose nearest drawn pixel of the last snapshot lies exactly `wanted` pixels
  // away (square rings, as the pick searches).
  std::vector<QPoint> PixelsAtDistance(int wanted) {
    const CDepthSnapshot& s = doc->GetScene().GetDepthSnapshot();
    std::vector<QPoint> found;
    // Every second row and column is tried, from the top, until 30 pixels are found. That bounds
    // the cost of the search, and the sample comes from the uppermost rows that qualify.
    for (int y = 0; y < s.Height() && found.size() < 30; y += 2) {
      for (int x = 0; x < s.Width() && found.size() < 30; x += 2) {
        int nearest = -1;
        // The rings grow from the pixel itself (r = 0), so the first hit gives the smallest
        // distance. With a drawn pixel at offset (2, -3) the result is 3, and the pixel is left
        // out when 4 is wanted. If no ring up to `wanted` has a hit, nearest stays -1 and the
        // pixel is left out too.
        for (int r = 0; r <= wanted && nearest < 0; ++r) {
          for (int dy = -r; dy <= r && nearest < 0; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
              // max(|dx|, |dy|) == r limits the test to the border of the square, since its inside
              // was covered by the smaller rings. For r = 4 the offset (4, 1) belongs to the ring
              // and (3, 3) doesn't.
              if (std::max(std::abs(dx), std::abs(dy)) == r && s.IsDrawn(x + dx, y + dy)) {
                nearest = r;
                break;
              }
            }
          }
        }
        if (nearest == wanted) found.emplace_back(x, y);
      }
    }
    return found;
  }

  pixolt::test::TempDir dir;
  std::string project;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<platform::Prompt> previousPrompt;
  std::unique_ptr<CPixoltDoc> doc;
  std::unique_ptr<CPixoltView> view;
};

TEST_F(PixoltViewTest, ShowsTheProjectFromTopAndNorthEast) {
  // Written before Open, because the colour is expected to be in use as soon as the view has been
  // shown.
  ASSERT_TRUE(support::WriteUserProfileString("3DModelWindow", "BackgroundColor2",
                                              std::to_string(view3d::PackColor(0, 32, 64))));
  Open();
  EXPECT_EQ(g_pCurrentDoc, doc.get());
  // The project window's background: grey 64 below, the remembered top colour above.
  EXPECT_TRUE(doc->GetScene().GetRenderer()->GetGradientBackground());
  // VTK holds colour channels as 0 to 1, so 64 becomes 64 / 255, about 0.251.
  EXPECT_NEAR(doc->GetScene().GetRenderer()->GetBackground()[0], 64 / 255.0, 1e-9);
  EXPECT_NEAR(doc->GetScene().GetRenderer()->GetBackground2()[2], 64 / 255.0, 1e-9);
  // After opening, the green part of the packed colour is also expected as a value of its own in
  // another profile section.
  EXPECT_EQ(support::GetUserProfileString("BackgroundColor", "color2_g", ""), "32");
  EXPECT_TRUE(Camera()->GetParallelProjection());  // "PerspectiveView" = 1 by default

  const QImage top = Screenshot(view.get(), "view_top");
  const ColourSpread topColours = ModelColours(top);
  // These are ASSERTs because the column means say something only when there are enough pixels
  // behind them.
  ASSERT_GT(topColours.red, 500);
  ASSERT_GT(topColours.green, 500);
  // From above with +Y up, +X runs to the right: red (x = 0) left of green (x = 10).
  EXPECT_LT(topColours.redColumn + 100, topColours.greenColumn);

  doc->SetStandardView(view3d::StandardView::NE);
  const QImage northEast = Screenshot(view.get(), "view_north_east");
  const ColourSpread neColours = ModelColours(northEast);
  // The limits are lower than from above, since the slanted view shows the square foreshortened.
  ASSERT_GT(neColours.red, 200);
  // Looking from the north-east, +X runs to the left.
  EXPECT_GT(neColours.redColumn, neColours.greenColumn + 50);

  // Coloured by elevation from above: the model rises with x, so red (high) lies right of blue
  // (low), and the legend appears along the left edge.
  doc->SetStandardView(view3d::StandardView::Top);
  ASSERT_TRUE(doc->ToggleColorByElevation());
  const QImage elevation = Screenshot(view.get(), "view_elevation");
  double redColumn = 0, blueColumn = 0;
  int red = 0, blue = 0, legend = 0;
  for (int y = 0; y < elevation.height(); ++y) {
    for (int x = 0; x < elevation.width(); ++x) {
      const QColor c = elevation.pixelColor(x, y);
      // Stricter than ModelColours: only nearly pure red and blue count, the two ends of the
      // elevation colours, so the shades between them don't blur the means.
      const bool isRed = c.red() > 200 && c.green() < 80 && c.blue() < 80;
      const bool isBlue = c.blue() > 200 && c.red() < 80 && c.green() < 80;
      // The legend is looked for in the left twentieth of the upper half, in an 800 x 600 picture
      // x < 40 and y < 300. Its pixels enter the red and blue means as well.
      if (x < elevation.width() / 20 && y < elevation.height() / 2 && (isRed || isBlue)) ++legend;
      // The comma makes both steps one statement, so the column is added only for a red pixel.
      if (isRed) ++red, redColumn += x;
      if (isBlue) ++blue, blueColumn += x;
    }
  }
  ASSERT_GT(red, 100);
  ASSERT_GT(blue, 100);
  // The sums are divided only here, after the ASSERTs have ruled out a zero count.
  EXPECT_GT(redColumn / red, blueColumn / blue + 100);
  EXPECT_GT(legend, 50);
}

TEST_F(PixoltViewTest, PicksFourPixelsOffTheGeometryButNotSeven) {
  Open();
  const auto four = PixelsAtDistance(4);
  const auto seven = PixelsAtDistance(7);  // nothing drawn closer than 7
  // With an empty sample the loops below would pass without having checked a single pick.
  ASSERT_FALSE(four.empty());
  ASSERT_FALSE(seven.empty());
  double bounds[6];
  // VTK orders the bounds as x, y, z pairs of minimum and maximum, so 4 and 5 are z. With a cloud
  // from z = 0 to 2 the hits must lie between about -0.2 and 2.2, far below the camera centres at
  // z = 15.
  doc->GetTargetModel()->GetPolyData()->GetBounds(bounds);
  for (const QPoint& p : four) {
    geometry::Point3 world;
    ASSERT_TRUE(view->PickWorldPoint(p.x(), p.y(), world)) << p.x() << "," << p.y();
    EXPECT_GT(world.x(), bounds[0] - 0.2);
    EXPECT_LT(world.x(), bounds[1] + 0.2);
    EXPECT_GT(world.z(), bounds[4] - 0.2);
    EXPECT_LT(world.z(), bounds[5] + 0.2);
  }
  for (const QPoint& p : seven) {
    geometry::Point3 world;
    EXPECT_FALSE(view->PickWorldPoint(p.x(), p.y(), world)) << p.x() << "," << p.y();
  }
}

TEST_F(PixoltViewTest, ShiftCtrlClickRecentresOnThePickedPoint) {
  Open();
  // Well off the centre, (520, 220) in an 800 x 600 view, so recentring has to move the camera
  // visibly.
  const QPoint at(view->width() / 2 + 120, view->height() / 2 - 80);
  geometry::Point3 target;
  ASSERT_TRUE(view->PickWorldPoint(at.x(), at.y(), target));
  const geometry::Vector3 direction = Vec(Camera()->GetDirectionOfProjection());
  const double distance = Camera()->GetDistance();

  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, at);
  // New focal point, same direction and same distance: together these three checks mean that the
  // camera was shifted only, without turning or zooming.
  EXPECT_NEAR((Vec(Camera()->GetFocalPoint()) - target).norm(), 0.0, 1e-6);
  EXPECT_NEAR((Vec(Camera()->GetDirectionOfProjection()) - direction).norm(), 0.0, 1e-9);
  EXPECT_NEAR(Camera()->GetDistance(), distance, 1e-6);

  // Over empty background the click is an ordinary one: nothing moves.
  const geometry::Vector3 focal = Vec(Camera()->GetFocalPoint());
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(3, 3));
  EXPECT_NEAR((Vec(Camera()->GetFocalPoint()) - focal).norm(), 0.0, 1e-9);
}

TEST_F(PixoltViewTest, WheelZoomsAboutThePointUnderTheCursor) {
  Open();
  const QPoint at(view->width() / 2 + 120, view->height() / 2 - 80);
  geometry::Point3 target;
  ASSERT_TRUE(view->PickWorldPoint(at.x(), at.y(), target));
  // Measured to the picked point, not to the focal point, because the zoom is meant to work about
  // the former.
  const double before = (Vec(Camera()->GetPosition()) - target).norm();
  const double scaleBefore = Camera()->GetParallelScale();
  auto wheel = [&](const QPoint& pos, int delta) {
    // The angle delta counts eighths of a degree, and 120 is one notch of a common wheel. The
    // pixel delta is left empty, so the handler has only the angle to go by.
    QWheelEvent event(QPointF(pos), QPointF(view->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &event);
  };
  wheel(at, 120);
  // In parallel projection the size on the screen depends on the parallel scale and not on the
  // camera's distance, so each projection has its own measure. The default profile takes the first
  // branch.
  if (Camera()->GetParallelProjection())
    EXPECT_LT(Camera()->GetParallelScale(), scaleBefore);
  else
    EXPECT_LT((Vec(Camera()->GetPosition()) - target).norm(), before);
  // The picked point stays under the cursor.
  view->Render();
  geometry::Point3 again;
  ASSERT_TRUE(view->PickWorldPoint(at.x(), at.y(), again));
  // Five percent of the camera's distance is allowed, as the second pick works on a newly drawn
  // picture.
  EXPECT_LT((again - target).norm(), 0.05 * before) << again.transpose() << " / " << target.transpose();
  // Turning back zooms out again; over empty background it still zooms.
  wheel(at, -120);
  EXPECT_NEAR((Vec(Camera()->GetPosition()) - target).norm(), before, 1e-3 * before);  // a re-picked anchor
  const double distance = Camera()->GetDistance();
  // Two notches at once. One notch in and one out have roughly cancelled by now, so the scale from
  // the start still serves as the reference.
  wheel(QPoint(3, 3), 240);
  EXPECT_TRUE(Camera()->GetParallelProjection() ? Camera()->GetParallelScale() < scaleBefore
                                                : Camera()->GetDistance() < distance);
}

TEST_F(PixoltViewTest, AFreshProfileGetsTheDefaultGradient) {
  Open();
  double top[3];
  doc->GetScene().GetRenderer()->GetBackground2(top);
  // Half a step of 255 is allowed, so each channel must round to the expected whole number.
  EXPECT_NEAR(top[0] * 255, 0, 0.5);
  EXPECT_NEAR(top[1] * 255, 32, 0.5);
  EXPECT_NEAR(top[2] * 255, 64, 0.5);
  EXPECT_TRUE(doc->GetScene().GetRenderer()->GetGradientBackground());
  // Opening with an empty profile also has to leave the default behind as a stored value, not just
  // use it.
  EXPECT_EQ(support::GetProfileValue(support::keys::kBackgroundColor2Green), "32");
}

TEST_F(PixoltViewTest, CoordinatesUnderTheMouseIncludeTheOrigin) {
  Open();
  // Set after opening and after the last render, so the view has to add the origin at the time of
  // the report. A model point (5, 5, 1) would read "1005.000 2005.000 101.000".
  doc->m_ptOrigin = geometry::Point3(1000, 2000, 100);
  QSignalSpy spy(view.get(), &CPixoltView::coordinatesChanged);
  const QPoint at(view->width() / 2, view->height() / 2);
  geometry::Point3 world;
  ASSERT_TRUE(view->PickWorldPoint(at.x(), at.y(), world));
  SendMove(at, Qt::NoButton, Qt::NoModifier);
  ASSERT_EQ(spy.count(), 1);
  // takeFirst empties the spy again, so the count of 1 further down belongs to the second move
  // alone.
  const QStringList parts = spy.takeFirst().at(0).toString().split(' ');
  ASSERT_EQ(parts.size(), 3);
  // Three decimals round by up to 0.0005; the tolerance leaves some room above that.
  EXPECT_NEAR(parts[0].toDouble(), world.x() + 1000, 0.0015);
  EXPECT_NEAR(parts[2].toDouble(), world.z() + 100, 0.0015);
  EXPECT_EQ(parts[1].split('.').last().size(), 3);
  SendMove(QPoint(3, 3), Qt::NoButton, Qt::NoModifier);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.takeFirst().at(0).toString(), "");
}

TEST_F(PixoltViewTest, CursorsFollowButtonsAndKeys) {
  Open();
  struct Case {
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers mods;
    Qt::CursorShape shape;
  } cases[] = {
      {Qt::NoButton, Qt::ShiftModifier | Qt::ControlModifier,
       CLumoVTKView::CursorFor(view3d::ViewCursor::Recentre).shape()},
      {Qt::LeftButton, Qt::ControlModifier, CLumoVTKView::CursorFor(view3d::ViewCursor::Spin).shape()},
      {Qt::RightButton, Qt::ControlModifier, Qt::ArrowCursor},
      {Qt::LeftButton, Qt::NoModifier, CLumoVTKView::CursorFor(view3d::ViewCursor::Rotate).shape()},
      {Qt::MiddleButton, Qt::ShiftModifier, CLumoVTKView::CursorFor(view3d::ViewCursor::Pan).shape()},
      {Qt::RightButton, Qt::NoModifier, CLumoVTKView::CursorFor(view3d::ViewCursor::Zoom).shape()},
      {Qt::NoButton, Qt::NoModifier, Qt::ArrowCursor},
  };
  // Neighbouring cases expect different shapes, so a cursor that simply stayed as it was would be
  // noticed. The last case shows that the arrow returns once buttons and keys are released.
  for (const Case& c : cases) {
    SendMove(QPoint(50, 50), c.buttons, c.mods);
    EXPECT_EQ(view->cursor().shape(), c.shape)
        << static_cast<int>(c.buttons) << " " << static_cast<int>(c.mods);
  }
  // The five shapes are told apart.
  std::set<int> shapes;
  for (view3d::ViewCursor v :
       {view3d::ViewCursor::Arrow, view3d::ViewCursor::Pan, view3d::ViewCursor::Rotate,
        view3d::ViewCursor::Spin, view3d::ViewCursor::Zoom, view3d::ViewCursor::Recentre}) {
    // The set drops duplicates, so six entries mean that the arrow and the five others all differ.
    // Cursors made from pixmaps share a single shape value in Qt, so at most one of them could be
    // of that kind.
    shapes.insert(CLumoVTKView::CursorFor(v).shape());
  }
  EXPECT_EQ(shapes.size(), 6u);
}

TEST_F(PixoltViewTest, SwallowedKeysAndBusyInputNeverReachVtk) {
  Open();
  int chars = 0;
  auto counter = vtkSmartPointer<vtkCallbackCommand>::New();
  counter->SetClientData(&chars);
  // VTK takes a plain function pointer here, so the lambda can't capture anything and gets the
  // counter through the client data.
  counter->SetCallback([](vtkObject*, unsigned long, void* data, void*) { ++*static_cast<int*>(data); });
  view->GetInteractor()->AddObserver(vtkCommand::CharEvent, counter);
  vtkProperty* property = doc->GetTargetModel()->GetActor()->GetProperty();
  ASSERT_EQ(property->GetRepresentation(), VTK_SURFACE);
  // VTK's stock interactor styles act on several of these characters: w and s switch between
  // wireframe and surface, 3 toggles stereo, and q and e end the interaction. The checks below
  // look for those effects as well as for the event itself.
  for (char key : {'w', 'W', 's', 'q', 'e', '3', 'j', 'p', 'f', 'm'}) QTest::keyClick(view.get(), key);
  EXPECT_EQ(chars, 0);
  EXPECT_EQ(property->GetRepresentation(), VTK_SURFACE);
  EXPECT_FALSE(doc->GetScene().GetRenderWindow()->GetStereoRender());
  // A key that isn't swallowed shows that the observer works, so the zero before it means
  // something.
  QTest::keyClick(view.get(), 'x');
  EXPECT_EQ(chars, 1);

  // Busy: keys and drags do nothing.
  const geometry::Vector3 before = Vec(Camera()->GetPosition());
  view->SetBusy(true);
  QTest::keyClick(view.get(), 'x');
  QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  SendMove(QPoint(500, 350), Qt::LeftButton, Qt::NoModifier);
  QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 350));
  EXPECT_EQ(chars, 1);
  EXPECT_NEAR((Vec(Camera()->GetPosition()) - before).norm(), 0.0, 1e-12);
  // Idle again: the same drag rotates.
  view->SetBusy(false);
  // Repeating the identical drag shows that the busy state stopped the first one, not its length
  // or position.
  QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  SendMove(QPoint(500, 350), Qt::LeftButton, Qt::NoModifier);
  QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 350));
  EXPECT_GT((Vec(Camera()->GetPosition()) - before).norm(), 1e-3);
}

// Where a world point appears in the widget.
QPoint ScreenOf(CScene& scene, const geometry::Point3& p) {
  // Valid for the camera and window size of the moment, so a result is out of date once the camera
  // moves.
  vtkRenderer* renderer = scene.GetRenderer();
  renderer->SetWorldPoint(p.x(), p.y(), p.z(), 1.0);
  renderer->WorldToDisplay();
  const double* d = renderer->GetDisplayPoint();
  const int height = scene.GetRenderWindow()->GetSize()[1];
  // VTK counts display rows from the bottom and Qt from the top. In a window 600 high, display row
  // 0 becomes widget row 599.
  return QPoint(static_cast<int>(std::lround(d[0])), height - 1 - static_cast<int>(std::lround(d[1])));
}

TEST_F(PixoltViewTest, ClickingAGlyphSelectsItsImage) {
  Open();
  CVTKModel* glyph = doc->FindModel("img_1");
  ASSERT_NE(glyph, nullptr);
  QSignalSpy selected(view.get(), &CPixoltView::imageSelected);
  QSignalSpy preview(view.get(), &CPixoltView::imagePreviewRequested);
  // The camera centre that MakeThreeCameraProject gives to the image with index 1.
  const QPoint at = ScreenOf(doc->GetScene(), geometry::Point3(5, 9, 15));
  EXPECT_EQ(view->PickGlyph(at.x(), at.y()), 1);
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.takeFirst().at(0).toInt(), 1);
  EXPECT_EQ(view3d::PackColor(glyph->GetActor()->GetProperty()->GetColor()), view3d::kColorOrange);
  EXPECT_EQ(view3d::PackColor(doc->FindModel("img_0")->GetActor()->GetProperty()->GetColor()),
            view3d::kColorYellow);
  QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(preview.count(), 1);
  EXPECT_EQ(preview.takeFirst().at(0).toInt(), 1);

  // A click beside every glyph selects nothing.
  selected.clear();
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_EQ(selected.count(), 0);
  pixolt::test::SaveScreenshot(view.get(), "view_glyph_selected");
}

TEST_F(PixoltViewTest, GlyphsKeepTheirScreenSizeAfterARightButtonZoom) {
  Open();
  vtkActor* actor = doc->FindModel("img_0")->GetActor();
  const double before = actor->GetScale()[0];
  const double parallelBefore = Camera()->GetParallelScale();
  // The scale is a divisor below, and a zero would also make the comparison meaningless.
  ASSERT_GT(before, 0.0);
  // Rotating does not change the scale.
  QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  SendMove(QPoint(430, 300), Qt::LeftButton, Qt::NoModifier);
  QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(430, 300));
  EXPECT_DOUBLE_EQ(actor->GetScale()[0], before);
  // Dragging down with the right button zooms out; the release resizes the glyphs.
  QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(400, 200));
  SendMove(QPoint(400, 300), Qt::RightButton, Qt::NoModifier);
  SendMove(QPoint(400, 400), Qt::RightButton, Qt::NoModifier);
  QTest::mouseRelease(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(400, 400));
  const double zoom = Camera()->GetParallelScale() / parallelBefore;
  // Makes sure that the drag really zoomed; with a ratio near 1 the next check would pass even if
  // the glyphs had not been resized.
  ASSERT_GT(zoom, 1.2);
  // In parallel projection a size on the screen is world size divided by parallel scale. To look
  // the same, the glyph must grow by the zoom factor: a parallel scale going from 6 to 9 needs
  // glyphs 1.5 times as large.
  EXPECT_NEAR(actor->GetScale()[0] / before, zoom, 0.01 * zoom);
}

TEST_F(PixoltViewTest, PerspectiveSettingZeroGivesAPerspectiveCamera) {
  // The value works against its name: "0" gives the perspective camera, and the default 1 gives
  // the parallel one.
  ASSERT_TRUE(support::WriteUserProfileString("3DModelWindow", "PerspectiveView", "0"));
  Open();
  EXPECT_FALSE(Camera()->GetParallelProjection());
  // Anaglyph needs the window the view gave the scene.
  ASSERT_TRUE(doc->HasRenderWindow());
  doc->ToggleAnaglyph();
  EXPECT_TRUE(doc->IsAnaglyphOn());
  doc->ToggleAnaglyph();
  EXPECT_FALSE(doc->IsAnaglyphOn());
}

// The document renders the scene itself, without the view: after an aborted bundle it puts the
// earlier cameras back (the bundle model, then the glyphs, then their scale). What the window
// last drew must be that final state, without waiting for a mouse move.
TEST_F(PixoltViewTest, CamerasPutBackByTheDocumentShowAtOnce) {
  Open();
  QTest::qWait(300);  // every repaint asked for so far is done
  // A camera glyph's scale at every render of the window.
  struct Drawn {
    CPixoltDoc* doc;
    double scale = 0.0;
    int renders = 0;
  } drawn{doc.get()};
  auto observer = vtkSmartPointer<vtkCallbackCommand>::New();
  observer->SetClientData(&drawn);
  observer->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
    auto* d = static_cast<Drawn*>(data);
    // Overwritten at each render, so the last picture decides. While the glyphs are unloaded
    // FindModel has nothing to return, and the scale seen before stays.
    if (CVTKModel* glyph = d->doc->FindModel("img_1")) d->scale = glyph->GetActor()->GetScale()[0];
    ++d->renders;
  });
  vtkRenderWindow* window = doc->GetScene().GetRenderWindow();
  // EndEvent comes after the window has finished drawing, so the scale read there is the one in
  // the picture.
  const unsigned long tag = window->AddObserver(vtkCommand::EndEvent, observer);

  // As the bundle stage restores the earlier result: every model goes, the cameras come back.
  doc->m_arrImages[1].m_pOrientationT->SetN(geometry::Point3(2, 6, 15));
  for (const std::string name : {"img_0", "img_1", "img_2"}) doc->UnloadModel(name, false);
  doc->GetScene().Render();
  // The document's own method and not the view's: the path on which no view call follows to size
  // and draw the glyphs.
  doc->LoadCameraPositions(doc->m_nCameraRepresentation);
  QTest::qWait(300);
  // Removed before the screenshot, whose own rendering could otherwise hide a stale last picture,
  // and before `drawn`, which the observer points to, goes out of scope.
  window->RemoveObserver(tag);
  CVTKModel* glyph = doc->FindModel("img_1");
  ASSERT_NE(glyph, nullptr);
  EXPECT_GT(drawn.renders, 0);
  // If the glyphs were sized after the last render, the drawn scale would differ from the present
  // one.
  EXPECT_DOUBLE_EQ(drawn.scale, glyph->GetActor()->GetScale()[0]);
  EXPECT_NE(drawn.scale, 1.0);  // the glyph's own size before the scale for the view
  pixolt::test::SaveScreenshot(view.get(), "view_cameras_put_back_by_the_document");
}

TEST_F(PixoltViewTest, ADocumentClosedFirstLeavesTheViewInert) {
  Open();
  // The reverse of the usual order. Most of the calls below have no result to check; it is enough
  // that they return without touching the scene that has gone.
  doc.reset();
  EXPECT_EQ(view->GetDocument(), nullptr);
  EXPECT_EQ(view->GetScene(), nullptr);
  SendMove(QPoint(400, 300), Qt::NoButton, Qt::NoModifier);
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(400, 300));
  QTest::keyClick(view.get(), 'r');
  view->Render();
  geometry::Point3 p;
  EXPECT_FALSE(view->PickWorldPoint(400, 300, p));
  // grab makes the widget paint itself, which covers the paint path without a scene.
  view->grab();
  view.reset();
}

TEST_F(PixoltViewTest, CommandLineSavesAPictureOfTheScene) {
  const fs::path cli = fs::path(support::ExecutableFolder()) / "pixolt-cli";
  ASSERT_TRUE(fs::exists(cli)) << "build pixolt-cli first: " << cli;
  const fs::path out = ArtefactFolder() / "cli_view_ne.png";
  // The folder outlives a test run, so a picture from an earlier one could otherwise pass for the
  // new one.
  fs::remove(out);
  const auto result = pixolt::test::RunCommand(
      {cli.string(), "view", project, "--preset", "N-E", "--out", out.string(), "--size", "640x480"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  QImage picture(QString::fromStdString(out.string()));
  ASSERT_EQ(picture.width(), 640);
  ASSERT_EQ(picture.height(), 480);
  const ColourSpread colours = ModelColours(picture);
  EXPECT_GT(colours.red, 200);
  EXPECT_GT(colours.redColumn, colours.greenColumn + 30);  // from the north-east +X runs left

  const auto badPreset = pixolt::test::RunCommand(
      {cli.string(), "view", project, "--preset", "Up", "--out", (dir / "x.png").string()});
  // A refused preset has to fail the command, be quoted in the error text and leave no output
  // file.
  EXPECT_NE(badPreset.exitCode, 0);
  EXPECT_NE(badPreset.err.find("Up"), std::string::npos) << badPreset.err;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  const auto badSize = pixolt::test::RunCommand(
      {cli.string(), "view", project, "--out", (dir / "y.png").string(), "--size", "0x480"});
  EXPECT_NE(badSize.exitCode, 0);
}

}  // namespace

}  // namespace pixolt

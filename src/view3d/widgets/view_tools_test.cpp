// The 3D view's click tools in a real X server, driven with mouse and key events: distance
// measuring, the ground pick of Scale by Pole with its dialog, and the Clean tool.

#include <gtest/gtest.h>

#include <QVTKInteractor.h>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <functional>

#include <vtkActor.h>
#include <vtkActor2DCollection.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>
#include <vtkTextActor.h>

#include "georef/pole_scale.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/profile.h"
#include "support/profile_keys.h"
#include "testing/gui_app.h"
#include "testing/test_env.h"
#include "ui/ground_ortho_scale_dlg.h"
#include "view3d/measurement.h"
#include "view3d/point_removal.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"
#include "view3d/widgets/highlight_selection.h"
#include "view3d/widgets/pixolt_view.h"
#include "view3d/widgets/view_test_project.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// Pixels of a colour class in a screenshot of the widget.
int CountPixels(QWidget* widget, const std::string& name, const std::function<bool(const QColor&)>& is) {
  // The picture is read back from the saved file; one that can't be loaded has no pixels and gives
  // 0.
  const QImage image(QString::fromStdString(pixolt::test::SaveScreenshot(widget, name).string()));
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += is(image.pixelColor(x, y)) ? 1 : 0;
  return n;
}
bool Yellow(const QColor& c) {
  // Pure yellow (255, 255, 0) passes. Green must be above 220 here and below 200 in Orange, so no
  // pixel belongs to both classes.
  return c.red() > 220 && c.green() > 220 && c.blue() < 60;
}
bool Orange(const QColor& c) {
  return c.red() > 220 && c.green() > 150 && c.green() < 200 && c.blue() < 50;
}

// Opens the project already in SetUp, so each test starts with a shown and settled view. The
// members are declared so that the helpers can send events straight to that view.
class ViewToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixolt::test::EnsureGuiApplication();
    pixolt::test::ResetIsolatedEnvironment();
    prompt = std::make_shared<platform::ScriptedPrompt>();
    previousPrompt = platform::SetPrompt(prompt);
    const std::string project = pixolt::test::MakeThreeCameraProject(dir.path());
    doc = std::make_unique<CPixoltDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(project));
    // Kept as a string because the Clean test needs the path after the model itself has been
    // unloaded: the names of the versions and selection files are derived from it.
    target = doc->GetTargetModelPath();
    view = std::make_unique<CPixoltView>(doc.get());
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(600);  // past the settle timer
    view->Render();
  }
  void TearDown() override {
    // The view goes before its document, and the prompt is changed back only when neither can ask
    // anything more.
    view.reset();
    doc.reset();
    platform::SetPrompt(previousPrompt);
  }

  void Mouse(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // `button` is the one that caused the event and `held` those down afterwards. A press
    // therefore has the left button in both, a release has it only in the first, and a move only
    // in the second.
    QMouseEvent e(type, pos, view->mapToGlobal(pos), button, held, mods);
    QCoreApplication::sendEvent(view.get(), &e);
  }
  void Click(const QPoint& pos, Qt::KeyboardModifiers mods) {
    Mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
    Mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
  }
  // A left-button drag through the points.
  void Drag(const std::vector<QPoint>& path) {
    Mouse(QEvent::MouseButtonPress, path.front(), Qt::LeftButton, Qt::LeftButton);
    for (std::size_t k = 1; k < path.size(); ++k) {
      const QPoint from = path[k - 1], to = path[k];
      // Eight moves for each segment, as a tool that collects a path needs points in between. From
      // (330, 230) to (470, 370) the fourth move is at (400, 300), and the eighth lands exactly on
      // the end.
      for (int s = 1; s <= 8; ++s)
        Mouse(QEvent::MouseMove, from + (to - from) * s / 8, Qt::NoButton, Qt::LeftButton);
    }
    Mouse(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
  }
  void Key(int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Only the press is sent, with its text, since a handler may go by the key code or by the
    // character.
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(view.get(), &e);
  }
  geometry::Point3 World(const QPoint& p) {
    geometry::Point3 w;
    // A miss is reported with its pixel, and the test goes on.
    EXPECT_TRUE(view->PickWorldPoint(p.x(), p.y(), w)) << p.x() << "," << p.y();
    return w;
  }

  pixolt::test::TempDir dir;
  std::string target;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<platform::Prompt> previousPrompt;
  std::unique_ptr<CPixoltDoc> doc;
  std::unique_ptr<CPixoltView> view;
};

TEST_F(ViewToolsTest, MeasuringDrawsThePolylineAndReadsOutTheDistances) {
  const QPoint a(300, 300), b(500, 300), c(400, 200);
  const int glyphs = CountPixels(view.get(), "measure_none", Yellow);  // the camera glyphs are yellow
  // Picked before measuring begins, while the camera is still in its first position and no markers
  // or lines lie over the model.
  const geometry::Point3 wa = World(a), wb = World(b), wc = World(c);
  view->StartMeasuring();
  EXPECT_EQ(view->m_toolMode, 3);
  // The pointer is used again after StopMeasuring and a second StartMeasuring, so the view has to
  // keep the same object throughout.
  const view3d::CMeasurement* m = view->GetMeasurement();
  ASSERT_NE(m, nullptr);
  Click(a, Qt::ShiftModifier);
  ASSERT_EQ(m->GetPoints().size(), 1u);
  EXPECT_STREQ(m->GetText()->GetInput(), "DISTANCE (shift + click to add point): ");
  Click(b, Qt::ShiftModifier);
  Click(QPoint(3, 3), Qt::ShiftModifier);             // the background: nothing
  Click(c, Qt::ShiftModifier | Qt::ControlModifier);  // recentres, adds nothing
  Click(c, Qt::NoModifier);                           // a plain click rotates
  // Five clicks so far, but only the two with Shift alone on the model count.
  ASSERT_EQ(m->GetPoints().size(), 2u);
  EXPECT_NEAR((m->GetPoints()[0] - wa).norm(), 0.0, 1e-6);
  EXPECT_NEAR((m->GetPoints()[1] - wb).norm(), 0.0, 1e-6);
  EXPECT_EQ(m->GetText()->GetInput(), view3d::MeasureReadout({wa, wb}));
  EXPECT_NE(std::string(m->GetText()->GetInput())
                .find(QString::asprintf("last  %.3f", (wb - wa).norm()).toStdString()),
            std::string::npos);
  // The click with Shift and Ctrl has moved the camera. The preset brings it back, so that pixel c
  // shows the point wc again.
  view->SetStandardView(view3d::StandardView::Top);
  Click(c, Qt::ShiftModifier);
  ASSERT_EQ(m->GetPoints().size(), 3u);
  EXPECT_NEAR((m->GetPoints()[2] - wc).norm(), 0.0, 1e-6);
  EXPECT_GT(CountPixels(view.get(), "measure_three_points", Yellow), glyphs + 100);

  // The markers keep their size on the screen: half the glyphs' scale, after a zoom too.
  CVTKModel* glyph = doc->FindModel(doc->m_arrImages[0].GetName());
  ASSERT_NE(glyph, nullptr);
  // Read as a number before the wheel turns, since the marker's scale changes in place.
  const double before = m->GetMarkers()[0]->GetScale()[0];
  EXPECT_NEAR(before, glyph->GetActor()->GetScale()[0] / 2, 1e-12);
  QWheelEvent wheel(QPointF(400, 300), QPointF(view->mapToGlobal(QPoint(400, 300))), QPoint(), QPoint(0, 240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.get(), &wheel);
  // Two notches zoom in. Less world fits the view, so the marker's world scale has to shrink for
  // its size on the screen to stay the same.
  EXPECT_LT(m->GetMarkers()[0]->GetScale()[0], before * 0.9);
  EXPECT_NEAR(m->GetMarkers()[0]->GetScale()[0], glyph->GetActor()->GetScale()[0] / 2, 1e-12);

  view->StopMeasuring();
  EXPECT_EQ(view->m_toolMode, 0);
  EXPECT_EQ(m->GetText(), nullptr);
  // The yellow of the line, markers and text must be gone; a few pixels are allowed for the
  // changed zoom.
  EXPECT_LE(CountPixels(view.get(), "measure_stopped", Yellow), glyphs + 10);
  view->StartMeasuring();
  EXPECT_TRUE(m->GetPoints().empty());
}

TEST_F(ViewToolsTest, ScaleByPolePicksTheGroundBetweenDialogOpenings) {
  // The script runs while the dialog or the ground pick waits; each step waits for its moment.
  int step = 0;
  geometry::Point3 ground;
  // Counted before the tool starts, to show at the end that the prompt's text was taken out of the
  // renderer again.
  const int overlays = view->GetScene()->GetRenderer()->GetActors2D()->GetNumberOfItems();
  QTimer timer;
  timer.setInterval(50);
  // OnScaleOrtho doesn't return before the dialog is finished, so the steps run from a timer
  // inside its event loops. A step whose moment hasn't come returns without raising `step` and is
  // tried again 50 ms later.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // qobject_cast gives null when no modal widget is open or when it is of another class, so a
    // null dlg means that the dialog isn't showing.
    auto* dlg = qobject_cast<CGroundOrthoScaleDlg*>(QApplication::activeModalWidget());
    switch (step) {
      case 0:  // first opening: no estimate yet, OK refused
        if (!dlg) return;
        EXPECT_TRUE(dlg->GetEstimateEdit()->text().isEmpty());
        // The refusal goes to the scripted prompt, and the dialog stays open for the entries that
        // follow.
        dlg->GetOkButton()->click();
        EXPECT_TRUE(prompt->Saw("Extimated height on model is invalid"));
        dlg->GetPoleEdit()->setText("1.8");
        dlg->GetPickButton()->click();
        step = 1;
        return;
      case 1:  // waiting for the pick: the background does not count
        // Both conditions are needed: the view must be in the picking mode and the dialog must
        // have closed.
        if (view->m_toolMode != 4 || dlg) return;
        EXPECT_GT(CountPixels(view.get(), "pole_pick_prompt",
                              [](const QColor& c) {
                                return c.red() > 230 && c.green() > 180 && c.green() < 225 && c.blue() < 80;
                              }),
                  20);
        Click(QPoint(3, 3), Qt::ShiftModifier);
        EXPECT_EQ(view->m_toolMode, 4);
        // Picked at the pixel of the click just before it, while the camera stands still, so the
        // estimate can be worked out independently in the next step.
        ground = World(QPoint(400, 300));
        Click(QPoint(400, 300), Qt::ShiftModifier);
        // Checked right after the click: the mode has to end in the click's own handler, before
        // the dialog returns.
        EXPECT_EQ(view->m_toolMode, 0);
        step = 2;
        return;
      case 2:  // second opening: the estimate, the height typed before, then OK
        if (!dlg) return;
        EXPECT_EQ(dlg->GetEstimateEdit()->text(),
                  QString::asprintf("%.2f", *georef::EstimatePoleHeight(*doc, ground)));
        // The "1.8" typed in the first opening comes back with two decimals, so the value has to
        // survive the pick.
        EXPECT_EQ(dlg->GetPoleEdit()->text(), "1.80");
        // Zero is no usable pole height and has to be refused like an empty entry, again with the
        // dialog left open.
        dlg->GetPoleEdit()->setText("0");
        dlg->GetOkButton()->click();
        EXPECT_TRUE(prompt->Saw("Please insert the pole height"));
        dlg->GetPoleEdit()->setText("1.8");
        dlg->GetOkButton()->click();
        step = 3;
        return;
      default:
        return;
    }
  });
  timer.start();
  EXPECT_TRUE(view->OnScaleOrtho());
  timer.stop();
  // Shows that each step was reached, and not just that the call returned.
  EXPECT_EQ(step, 3);
  for (const CPixoltImage& img : doc->m_arrImages) {
    ASSERT_TRUE(img.m_pOrientationT);
    // The three cameras start together on the plane z = 15. After scaling, that plane is expected
    // at the height entered for the pole.
    EXPECT_NEAR(img.m_pOrientationT->GetN().z(), 1.8, 1e-9);
  }
  EXPECT_EQ(support::GetProfileValue(support::keys::kBundleChanged), "1");
  EXPECT_EQ(view->GetScene()->GetRenderer()->GetActors2D()->GetNumberOfItems(),
            overlays);  // the prompt is gone
  EXPECT_EQ(view->GetGroundOrthoScaleDlg().m_dPoleHeight, 1.8);
}

TEST_F(ViewToolsTest, CleanSelectsRemovesAndStepsThroughVersions) {
  const vtkIdType all = doc->GetTargetModel()->GetPolyData()->GetNumberOfPoints();
  bool scripted = false;
  // Runs as soon as RunSelectionTool starts its event loop. Before that there is no tool, and
  // afterwards the call has already ended, so the whole script has to run inside it.
  QTimer::singleShot(0, [&] {
    CVTKHighlightSelectionPoints* tool = view->GetSelectionTool();
    ASSERT_NE(tool, nullptr);
    CVTKInteractorStyleHighlightSelection* style = tool->GetStyle();
    EXPECT_EQ(style->GetMode(), CVTKInteractorStyleHighlightSelection::kRectangle);
    // Space before any selection: nothing.
    Key(Qt::Key_Space, " ");
    EXPECT_FALSE(fs::exists(view3d::VersionModelPath(target, 1)));

    // A rectangle: the points inside it, highlighted and saved as version 0's selection.
    const QPoint p0(330, 230), p1(470, 370);
    // The corners are picked in the world before the drag, while the highlight can't yet affect
    // the picture.
    const geometry::Point3 w0 = World(p0), w1 = World(p1);
    Drag({p0, p1});
    // A copy, because the style's own selection changes with the removal and its size is needed
    // for the later counts.
    const std::vector<long long> first = style->GetSelection();
    ASSERT_GT(first.size(), 50u);
    vtkPolyData* data = doc->GetTargetModel()->GetPolyData();
    for (long long id : first) {
      const double* x = data->GetPoint(id);
      // min and max are needed because the corners are in no fixed order in the world: p0 is
      // higher on the screen than p1, so seen from above it has the larger y.
      EXPECT_GT(x[0], std::min(w0.x(), w1.x()) - 0.2);
      EXPECT_LT(x[0], std::max(w0.x(), w1.x()) + 0.2);
      EXPECT_GT(x[1], std::min(w0.y(), w1.y()) - 0.2);
      EXPECT_LT(x[1], std::max(w0.y(), w1.y()) + 0.2);
    }
    // The drag alone has written this file; no key was pressed for it.
    const auto saved = view3d::ReadSelectionFile(view3d::SelectionFilePath(target, 0));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), first.size());
    EXPECT_GT(CountPixels(view.get(), "clean_rectangle", Orange), 100);

    // Space: version 1 without them replaces the target model.
    Key(Qt::Key_Space, " ");
    // The versions replace one another in the scene, so the target model must be gone when version
    // 1 is shown.
    EXPECT_EQ(doc->FindModel(target), nullptr);
    CVTKModel* v1 = doc->FindModel(view3d::VersionModelPath(target, 1));
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->GetNumberOfPoints(), all - static_cast<vtkIdType>(first.size()));
    EXPECT_EQ(style->m_nVersion, 1);
    EXPECT_EQ(CountPixels(view.get(), "clean_version_1", Orange), 0);

    // A polygon in version 1 and a second removal.
    Key(Qt::Key_L, "l");
    EXPECT_EQ(style->GetMode(), CVTKInteractorStyleHighlightSelection::kPolygon);
    // The path isn't led back to its first point; closing the polygon is left to the tool.
    Drag({QPoint(200, 200), QPoint(300, 420), QPoint(250, 430)});
    const std::size_t second = style->GetSelection().size();
    ASSERT_GT(second, 20u);
    Key(Qt::Key_Space, " ");
    CVTKModel* v2 = doc->FindModel(view3d::VersionModelPath(target, 2));
    ASSERT_NE(v2, nullptr);
    // The second removal starts from version 1, so both counts come off the full model. With 1000
    // points and selections of 100 and 30, version 2 would have 870.
    EXPECT_EQ(v2->GetNumberOfPoints(), all - static_cast<vtkIdType>(first.size() + second));

    // Undo and redo by version.
    Key(Qt::Key_Space, " ", Qt::ShiftModifier);
    EXPECT_EQ(style->m_nVersion, 1);
    EXPECT_NE(doc->FindModel(view3d::VersionModelPath(target, 1)), nullptr);
    EXPECT_EQ(doc->FindModel(view3d::VersionModelPath(target, 2)), nullptr);
    Key(Qt::Key_Space, " ", Qt::AltModifier);
    EXPECT_EQ(style->m_nVersion, 2);

    // A selection file of another version is refused with a message and changes nothing.
    view3d::SelectedPoint foreign;
    // Point 0 exists, but the cloud reaches only to 10 in x, so its stored position can't match
    // (50, 50, 50). That mismatch is what gives the file away as belonging to another model.
    foreign.id = 0;
    foreign.xyz = {50.0, 50.0, 50.0};
    ASSERT_TRUE(view3d::WriteSelectionFile(view3d::SelectionFilePath(target, 2), {foreign}));
    Key(Qt::Key_Space, " ");
    EXPECT_EQ(style->m_nVersion, 2);
    EXPECT_FALSE(fs::exists(view3d::VersionModelPath(target, 3)));
    // back() on an empty log would be undefined, so this has to stop the script first.
    ASSERT_FALSE(prompt->log.empty());
    EXPECT_NE(prompt->log.back().text.find("another model or version"), std::string::npos);

    // Escape ends the tool, and with it the RunSelectionTool call below that has been waiting.
    Key(Qt::Key_Escape, "\x1b");
    scripted = true;
  });
  EXPECT_TRUE(view->RunSelectionTool());
  // Set on the script's last line, so it is true only if no ASSERT left the lambda early.
  EXPECT_TRUE(scripted);
  EXPECT_EQ(view->GetSelectionTool(), nullptr);
  // The interactor must have a different style again, or clicks in the view would go on selecting
  // points.
  EXPECT_FALSE(view->GetInteractor()->GetInteractorStyle()->IsA("CVTKInteractorStyleHighlightSelection"));
  // The target model file itself is never changed.
  geometry::VtpFileContent original;
  // Read from disk and not from the document, which has been showing the versions.
  ASSERT_TRUE(geometry::ReadVtpPolyData(target, original));
  EXPECT_EQ(original.polyData->GetNumberOfPoints(), all);
}

}  // namespace

}  // namespace pixolt

/*
 * Holds one VTK renderer with its legend and axes marker, and works with or without a window.
 * Attaching a window moves the legend from a plain prop in the renderer into a widget, and
 * detaching moves it back; m_bLegendShown carries its visibility across both. Rendering also
 * refreshes a depth snapshot, from which screen positions are turned into world points. The view,
 * background, elevation and stereo changes end in Render, which does nothing without a window,
 * while the legend and projection calls leave rendering to the caller.
 */
#include "view3d/scene.h"

#include <cmath>

#include <vtkAxesActor.h>
#include <vtkCamera.h>
#include <vtkCaptionActor2D.h>
#include <vtkCoordinate.h>
#include <vtkLogger.h>
#include <vtkLookupTable.h>
#include <vtkOrientationMarkerWidget.h>
#include <vtkOutputWindow.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkScalarBarRepresentation.h>
#include <vtkScalarBarWidget.h>
#include <vtkTextProperty.h>

#include "support/profile_keys.h"
#include "support/text_number.h"
#include "view3d/model_display_rules.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace keys = support::keys;

namespace {

// The fallback applies when the stored text yields no integer.
int ProfileInt(const support::ProfileKey& key, int fallback) {
  return support::StringToInt(support::GetProfileValue(key)).value_or(fallback);
}

// Colours are packed with red in the lowest byte, then green, then blue. The mask drops anything
// above those 24 bits, and a value that yields no integer becomes 0, black.
unsigned StoredColour(const support::ProfileKey& key) {
  return static_cast<unsigned>(support::StringToInt(support::GetProfileValue(key)).value_or(0)) & 0xFFFFFFu;
}

// The legend bar: a thin vertical bar along the left edge, upper half of the viewport.
constexpr double kLegendX = 0.01, kLegendY = 0.5, kLegendWidth = 0.05, kLegendHeight = 0.49;

}  // namespace

CScene::CScene()
    : m_renderer(vtkSmartPointer<vtkRenderer>::New()),
      m_lookupTable(vtkSmartPointer<vtkLookupTable>::New()),
      m_scalarBar(vtkSmartPointer<vtkScalarBarActor>::New()) {
  // VTK's messages stay off the console (an empty scene's camera reset warns, for one). Warning
  // display itself stays on: switched off, VTK would no longer raise the error events by which
  // the file readers notice a damaged file.
  vtkOutputWindow::GetInstance()->SetDisplayModeToNever();
  // Both switches are process-wide, so they affect other VTK users in the program, not just this
  // scene.
  vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);

  // Blue for low values, red for high ones.
  m_lookupTable->Build();
  m_lookupTable->SetHueRange(0.6667, 0);
  m_lookupTable->SetSaturationRange(1, 1);
  m_lookupTable->SetValueRange(1, 1);
  // Changing the ranges does not recompute the colours; this Build does. Hue 0.6667 is 240
  // degrees, so the middle of the scale, near 120 degrees, comes out green.
  m_lookupTable->Build();

  m_scalarBar->SetLookupTable(m_lookupTable);
  m_scalarBar->SetOrientationToVertical();
  m_scalarBar->SetLabelFormat("%.3f");
  m_scalarBar->SetVisibility(1);
  // Position and size are fractions of the viewport, so the bar keeps its place on resizing: it
  // reaches from 0.5 up to 0.99 of the height.
  m_scalarBar->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
  m_scalarBar->GetPositionCoordinate()->SetValue(kLegendX, kLegendY);
  m_scalarBar->SetWidth(kLegendWidth);
  m_scalarBar->SetHeight(kLegendHeight);
  m_scalarBar->GetLabelTextProperty()->SetFontSize(m_scalarBar->GetTitleTextProperty()->GetFontSize());
}

// Detaching here takes the renderer out of the window and runs the onDetached callback while the
// members still exist.
CScene::~CScene() {
  DetachRenderWindow();
}

// ---------------------------------------------------------------- window

void CScene::AttachRenderWindow(vtkRenderWindow* window, vtkRenderWindowInteractor* interactor,
                                std::function<void()> onDetached) {
  // The previous window is released first, so its callback runs before the new one is stored. With
  // a null window the call only detaches, and the callback passed in is dropped without being run.
  DetachRenderWindow();
  if (!window) return;
  m_renderWindow = window;
  m_onDetached = std::move(onDetached);
  // The renderer must join the window before the widgets are made: the axes marker adds its own
  // renderer to the window it finds through this one.
  window->AddRenderer(m_renderer);
  // Without an interactor there are no widgets, and a visible legend stays a plain prop of the
  // renderer.
  if (interactor) {
    CreateAxesMarker(interactor);
    CreateLegendWidget(interactor);
  }
}

// Takes things down in reverse order of attaching and may be called repeatedly; with nothing
// attached it has no effect.
void CScene::DetachRenderWindow() {
  if (m_orientationWidget) {
    // Switched off while m_renderer still belongs to the window, because the widget takes its own
    // renderer out of that same window.
    m_orientationWidget->SetEnabled(0);
    m_orientationWidget = nullptr;
  }
  if (m_scalarBarWidget) {
    m_scalarBarWidget->SetEnabled(0);
    m_scalarBarWidget = nullptr;
    // Back to the headless form of the legend.
    if (m_bLegendShown) m_renderer->AddViewProp(m_scalarBar);
  }
  if (m_renderWindow) m_renderWindow->RemoveRenderer(m_renderer);
  m_renderWindow = nullptr;
  // The callback runs last and has already left the member, so a nested DetachRenderWindow finds
  // nothing left to do and cannot run it twice.
  if (auto onDetached = std::move(m_onDetached)) {
    m_onDetached = nullptr;
    onDetached();
  }
}

// HideLegend comes first to keep m_bLegendShown in step. Clearing only the renderer would leave
// the flag set, and the next detach would put the bar back.
void CScene::RemoveAllViewProps() {
  HideLegend();
  m_renderer->RemoveAllViewProps();
}

void CScene::CreateAxesMarker(vtkRenderWindowInteractor* interactor) {
  // The actor is built once and reused for later windows. Its radii are scaled from their current
  // values, so repeating this on every attach would halve the shafts again each time.
  if (!m_axesActor) {
    m_axesActor = vtkSmartPointer<vtkAxesActor>::New();
    m_axesActor->SetXAxisLabelText("x");
    m_axesActor->SetYAxisLabelText("y");
    m_axesActor->SetZAxisLabelText("z");
    m_axesActor->SetVisibility(1);
    m_axesActor->SetShaftTypeToCylinder();
    m_axesActor->SetTotalLength(2.5, 2.5, 2.5);
    m_axesActor->SetCylinderRadius(0.5 * m_axesActor->GetCylinderRadius());
    m_axesActor->SetConeRadius(1.025 * m_axesActor->GetConeRadius());
    m_axesActor->SetSphereRadius(1.5 * m_axesActor->GetSphereRadius());
    m_axesActor->SetPosition(0, 0, 0);
    for (vtkCaptionActor2D* caption :
         {m_axesActor->GetXAxisCaptionActor2D(), m_axesActor->GetYAxisCaptionActor2D(),
          m_axesActor->GetZAxisCaptionActor2D()}) {
      vtkTextProperty* text = caption->GetCaptionTextProperty();
      text->ItalicOn();
      text->ShadowOn();
      text->SetFontFamilyToTimes();
    }
  }
  m_orientationWidget = vtkSmartPointer<vtkOrientationMarkerWidget>::New();
  m_orientationWidget->SetInteractor(interactor);
  m_orientationWidget->SetDefaultRenderer(m_renderer);
  m_orientationWidget->SetCurrentRenderer(m_renderer);
  m_orientationWidget->SetOrientationMarker(m_axesActor);
  m_orientationWidget->SetOutlineColor(0.93, 0.57, 0.13);
  // The lower left corner; UpdateDepthSnapshot clears the same fraction of the window, so both
  // must use this constant.
  m_orientationWidget->SetViewport(0, 0, kAxesMarkerSize, kAxesMarkerSize);
  m_orientationWidget->SetEnabled(1);
  // Stops the user from dragging or resizing the marker. VTK accepts this only on an enabled
  // widget with an interactor, so it follows SetEnabled.
  m_orientationWidget->InteractiveOff();
}

void CScene::CreateLegendWidget(vtkRenderWindowInteractor* interactor) {
  m_scalarBarWidget = vtkSmartPointer<vtkScalarBarWidget>::New();
  m_scalarBarWidget->SetInteractor(interactor);
  m_scalarBarWidget->SetDefaultRenderer(m_renderer);
  m_scalarBarWidget->SetCurrentRenderer(m_renderer);
  // The widget shares the bar used without a window, so a title or range set by ShowLegend reaches
  // both forms.
  m_scalarBarWidget->SetScalarBarActor(m_scalarBar);
  vtkScalarBarRepresentation* rep = m_scalarBarWidget->GetScalarBarRepresentation();
  // Otherwise VTK would turn the bar by itself when it is dragged to another edge.
  rep->SetAutoOrient(false);
  rep->SetOrientation(1);  // vertical
  rep->SetPosition(kLegendX, kLegendY);
  // Position2 is a size relative to the position, not a corner: the bar ends at (0.06, 0.99).
  rep->SetPosition2(kLegendWidth, kLegendHeight);
  // The widget shows the bar from now on; the headless form leaves the renderer.
  m_renderer->RemoveViewProp(m_scalarBar);
  // A legend shown before the window was attached stays visible, and a hidden one stays hidden.
  m_scalarBarWidget->SetEnabled(m_bLegendShown ? 1 : 0);
}

// The snapshot is taken right after drawing, so that picks match the picture on screen.
void CScene::Render() {
  if (!m_renderWindow) return;
  m_renderWindow->Render();
  UpdateDepthSnapshot();
}

void CScene::UpdateDepthSnapshot() {
  if (!m_renderWindow) return;
  m_snapshot.Update(m_renderWindow, m_renderer);
  // The axes marker draws its own depth into its corner; nothing there belongs to the scene.
  if (m_orientationWidget && m_orientationWidget->GetEnabled()) {
    // Rounded up so that a partly covered pixel row or column is cleared too: 160.2 pixels clear
    // 161.
    m_snapshot.ClearRect(0, 0, static_cast<int>(std::ceil(kAxesMarkerSize * m_snapshot.Width())),
                         static_cast<int>(std::ceil(kAxesMarkerSize * m_snapshot.Height())));
  }
}

// Returns false without a window, with an empty snapshot or when nothing is hit at (x, y); `point`
// is then left unchanged.
bool CScene::PickWorldPoint(int x, int y, geometry::Point3& point) {
  if (!m_renderWindow) return false;
  UpdateDepthSnapshot();
  if (m_snapshot.Count() == 0) return false;
  const std::optional<geometry::Point3> picked = m_snapshot.PickWorldPoint(x, y);
  if (!picked) return false;
  point = *picked;
  return true;
}

// Maps two view points 20 units apart along x, both with a third coordinate of 0, into the world
// and returns their distance. There is no result while the scene is busy or the snapshot has no
// transform.
std::optional<double> CScene::ScreenScaleDistance() {
  if (m_bBusy) return std::nullopt;
  UpdateDepthSnapshot();
  if (!m_snapshot.HasTransform()) return std::nullopt;
  const geometry::Point3 a = m_snapshot.ViewToWorld(geometry::Point3(0, 0, 0));
  const geometry::Point3 b = m_snapshot.ViewToWorld(geometry::Point3(20, 0, 0));
  return (b - a).norm();
}

// ---------------------------------------------------------------- camera and background

void CScene::SetStandardView(view3d::StandardView view) {
  view3d::ApplyStandardView(m_renderer, view);
  Render();
}

// `colour1` is the bottom and `colour2` the top of the gradient; equal colours give a flat
// background. With `remember`, the top colour is stored both as three components and packed:
// 4202496 (0x402000) is red 0, green 32, blue 64.
void CScene::SetBackgroundColors(unsigned colour1, unsigned colour2, bool remember) {
  const std::array<double, 3> bottom = view3d::UnpackColor(colour1);
  const std::array<double, 3> top = view3d::UnpackColor(colour2);
  if (remember) {
    support::WriteProfileValue(support::keys::kBackgroundColor2Red, std::to_string(colour2 & 0xFF));
    support::WriteProfileValue(support::keys::kBackgroundColor2Green, std::to_string((colour2 >> 8) & 0xFF));
    support::WriteProfileValue(support::keys::kBackgroundColor2Blue, std::to_string((colour2 >> 16) & 0xFF));
  }
  m_renderer->SetBackground(bottom.data());
  m_renderer->SetBackground2(top.data());
  m_renderer->SetGradientBackground(colour1 != colour2);
  if (remember) {
    support::WriteProfileValue(support::keys::kModelWindowBackgroundColor1, std::to_string(colour1));
    support::WriteProfileValue(support::keys::kModelWindowBackgroundColor2, std::to_string(colour2));
  }
  Render();
}

void CScene::ApplyStoredBackground() {
  // Only shows what is stored: writing it back would store the top colour keys from the "0"
  // defaults of these two before the 0/32/64 defaults of those keys were ever read.
  SetBackgroundColors(StoredColour(support::keys::kModelWindowBackgroundColor1),
                      StoredColour(support::keys::kModelWindowBackgroundColor2), false);
}

void CScene::ApplyBackgroundAsProjectWindow() {
  SetBackgroundColors(view3d::kColorGrey64, StoredColour(support::keys::kModelWindowBackgroundColor2), false);
}

// Builds the top colour from the three component keys. With `remember` it is also stored packed,
// which is the form ApplyBackgroundAsProjectWindow reads.
void CScene::ApplyProjectBackground(bool remember) {
  const unsigned top = view3d::PackColor(ProfileInt(support::keys::kBackgroundColor2Red, 0),
                                         ProfileInt(support::keys::kBackgroundColor2Green, 32),
                                         ProfileInt(support::keys::kBackgroundColor2Blue, 64));
  SetBackgroundColors(view3d::kColorGrey64, top, remember);
}

int CScene::ReadPerspectiveSetting() {
  return ProfileInt(support::keys::kModelWindowPerspectiveView, -1);
}

// Values other than 0 and 1, such as the -1 ReadPerspectiveSetting gives for an unset key, leave
// the camera as it is.
void CScene::ApplyPerspective(int setting) {
  if (setting == 1) m_renderer->GetActiveCamera()->ParallelProjectionOn();
  if (setting == 0) m_renderer->GetActiveCamera()->ParallelProjectionOff();
}

// ---------------------------------------------------------------- legend and colouring

void CScene::ShowLegend(const std::string& title, double minimum, double maximum) {
  m_scalarBar->SetTitle(title.c_str());
  m_lookupTable->SetRange(minimum, maximum);
  m_lookupTable->Build();
  m_bLegendShown = true;
  // Only one form may show the bar: the widget if there is one, otherwise the renderer.
  if (m_scalarBarWidget) {
    m_scalarBarWidget->SetEnabled(1);
  } else if (!m_renderer->HasViewProp(m_scalarBar)) {
    m_renderer->AddViewProp(m_scalarBar);
  }
}

// Clears both forms, so it works with or without a window and also when no legend is shown.
void CScene::HideLegend() {
  m_bLegendShown = false;
  if (m_scalarBarWidget) m_scalarBarWidget->SetEnabled(0);
  m_renderer->RemoveViewProp(m_scalarBar);
}

bool CScene::IsColoredByElevation(const CVTKModel& model) {
  return model.GetActiveScalars() == "Elevation";
}

// The model's active scalars are the only record of the state, so anything other than "Elevation"
// counts as off. Returns the new state.
bool CScene::ToggleColorByElevation(CVTKModel& model, double originZ) {
  const bool on = !IsColoredByElevation(model);
  if (on) {
    model.SetActiveScalars("Elevation");
    model.SetColorMap(2);
    double bounds[6] = {0, 0, 0, 0, 0, 0};
    if (vtkPolyData* data = model.GetPolyData()) data->GetBounds(bounds);
    // The model's z values are relative to `originZ`, which is added for the labels: z from 2 to
    // 12 with an origin of 100 reads 102 to 112.
    ShowLegend("Elevation", bounds[4] + originZ, bounds[5] + originZ);
  } else {
    model.SetActiveScalars("RGB");
    HideLegend();
  }
  Render();
  return on;
}

// ---------------------------------------------------------------- stereo

bool CScene::IsAnaglyphOn() const {
  // Stereo can also be on in another mode, so the type is checked as well.
  return m_renderWindow && m_renderWindow->GetStereoRender() &&
         m_renderWindow->GetStereoType() == VTK_STEREO_ANAGLYPH;
}

void CScene::ToggleAnaglyph() {
  if (!m_renderWindow) return;
  // Any stereo mode is switched off here, not just anaglyph; the type is set only when stereo is
  // turned on.
  if (m_renderWindow->GetStereoRender()) {
    m_renderWindow->StereoRenderOff();
  } else {
    m_renderWindow->SetStereoTypeToAnaglyph();
    m_renderWindow->StereoRenderOn();
  }
  Render();
}

}  // namespace pixolt

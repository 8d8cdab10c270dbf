#pragma once
// The project's 3D scene: one renderer with the services every view of it offers (camera presets,
// gradient background, colour legend, depth snapshot and picking, anaglyph). It works without a
// window; a view attaches its render window (a widget's or an off-screen one) to show it.

#include <functional>
#include <optional>
#include <string>

#include <vtkLookupTable.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include "geometry/math_types.h"
#include "view3d/depth_snapshot.h"
#include "view3d/standard_view.h"

class vtkAxesActor;
class vtkOrientationMarkerWidget;
class vtkRenderWindowInteractor;
class vtkScalarBarWidget;

namespace pixolt {

class CVTKModel;

class CScene {
 public:
  // Lower-left share of the window (both ways) taken by the axes marker.
  static constexpr double kAxesMarkerSize = 0.2;

  CScene();
  ~CScene();
  CScene(const CScene&) = delete;
  CScene& operator=(const CScene&) = delete;

  vtkRenderer* GetRenderer() const { return m_renderer; }
  vtkRenderWindow* GetRenderWindow() const { return m_renderWindow; }

  // Shows the scene in `window`. With an interactor, the axes marker (lower-left) and the legend
  // widget are put on it. A previous window is detached first. `onDetached` runs when the scene
  // lets the window go again, also when the scene itself is destroyed first.
  void AttachRenderWindow(vtkRenderWindow* window, vtkRenderWindowInteractor* interactor,
                          std::function<void()> onDetached = {});
  void DetachRenderWindow();
  // Empties the scene (the legend too).
  void RemoveAllViewProps();

  // Renders the attached window, then takes the depth snapshot. Without a window: nothing.
  void Render();
  void UpdateDepthSnapshot();
  const CDepthSnapshot& GetDepthSnapshot() const { return m_snapshot; }
  // x, y in window pixels from the top-left: the world point under the pixel or within 6 pixels.
  bool PickWorldPoint(int x, int y, geometry::Point3& point);

  // Applies the preset, then renders.
  void SetStandardView(view3d::StandardView view);
  // Packed colours 0x00BBGGRR: colour1 at the bottom, colour2 at the top; a gradient only when
  // they differ. `remember` writes both to the profile.
  void SetBackgroundColors(unsigned colour1, unsigned colour2, bool remember = true);
  // The colours stored by the last SetBackgroundColors.
  void ApplyStoredBackground();
  // The project window's colours: grey 64 at the bottom, the stored top colour.
  void ApplyProjectBackground(bool remember = true);
  // What a project window ends up showing (its view applies the stored colours first, which
  // rewrites the top colour's components), without writing the profile: for pictures made
  // without a window.
  void ApplyBackgroundAsProjectWindow();
  // "PerspectiveView": 1 parallel projection, 0 perspective, anything else leaves the camera.
  static int ReadPerspectiveSetting();
  void ApplyPerspective(int setting);

  // The colour legend (a vertical bar along the left edge, upper half).
  vtkLookupTable* GetLegendLookupTable() const { return m_lookupTable; }
  vtkScalarBarActor* GetScalarBarActor() const { return m_scalarBar; }
  void ShowLegend(const std::string& title, double minimum, double maximum);
  void HideLegend();
  bool IsLegendShown() const { return m_bLegendShown; }

  // Switches the model between "Elevation" (red at the top, blue at the bottom, with the legend
  // in project heights: bounds + originZ) and "RGB"; renders. True when elevation is now shown.
  bool ToggleColorByElevation(CVTKModel& model, double originZ);
  static bool IsColoredByElevation(const CVTKModel& model);

  // Red-blue stereo of the attached window.
  bool IsAnaglyphOn() const;
  void ToggleAnaglyph();

  // World length of 20 normalised view units across the screen after a fresh snapshot: the
  // measure that keeps glyphs at a constant size on the screen. Nothing while busy or before
  // the window has given a view transform.
  std::optional<double> ScreenScaleDistance();

  // Set while an engine call runs on the project: views draw nothing and pass no input on.
  int m_bBusy = 0;

 private:
  void CreateAxesMarker(vtkRenderWindowInteractor* interactor);
  void CreateLegendWidget(vtkRenderWindowInteractor* interactor);

  vtkSmartPointer<vtkRenderer> m_renderer;
  vtkWeakPointer<vtkRenderWindow> m_renderWindow;
  std::function<void()> m_onDetached;
  CDepthSnapshot m_snapshot;
  vtkSmartPointer<vtkLookupTable> m_lookupTable;
  vtkSmartPointer<vtkScalarBarActor> m_scalarBar;
  vtkSmartPointer<vtkAxesActor> m_axesActor;
  vtkSmartPointer<vtkOrientationMarkerWidget> m_orientationWidget;
  vtkSmartPointer<vtkScalarBarWidget> m_scalarBarWidget;
  bool m_bLegendShown = false;
};

}  // namespace pixolt

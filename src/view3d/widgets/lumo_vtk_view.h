#pragma once
// The base of every 3D window: shows a CScene in a QVTKOpenGLNativeWidget, filters the mouse,
// character and timer input and passes it to VTK's interactor (trackball camera) itself, so that
// VTK's own key bindings for exit, wireframe, stereo and the like never act.

#include <QVTKOpenGLNativeWidget.h>
#include <QCursor>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkSmartPointer.h>

#include "geometry/math_types.h"
#include "view3d/standard_view.h"
#include "view3d/view_input.h"

class QTimer;
class QWheelEvent;

namespace pixolt {

class CScene;

// The Qt/VTK 3D view widget base that CPixoltView and any other 3D window derive from (old name, kept).
class CLumoVTKView : public QVTKOpenGLNativeWidget {
  Q_OBJECT
 public:
  // Shows `scene`; the view lets go of it when the scene goes first. Applies the background
  // stored in the profile.
  explicit CLumoVTKView(CScene& scene, QWidget* parent = nullptr);
  ~CLumoVTKView() override;

  // The scene shown, or null once it is gone (its document closed before the view).
  CScene* GetScene() const { return m_pScene; }
  vtkGenericOpenGLRenderWindow* GetRenderWindow() const { return m_renderWindow; }
  QVTKInteractor* GetInteractor() const { return m_interactor; }

  // The scene's busy flag: while set nothing is drawn and no input reaches VTK.
  bool IsBusy() const;
  void SetBusy(bool busy);

  // Renders and takes the depth snapshot.
  virtual void Render();
  // x, y in widget coordinates (origin top-left): the world point under the pixel or within 6
  // pixels of it.
  bool PickWorldPoint(int x, int y, geometry::Point3& point);
  void SetStandardView(view3d::StandardView view);
  // Packed colours 0x00BBGGRR, bottom and top; remembered in the profile.
  void SetBackgroundColors(unsigned colour1, unsigned colour2);

  // The cursor shown for each of the view's cursor numbers.
  static QCursor CursorFor(view3d::ViewCursor cursor);

  // Kept for rendering at printer resolution; nothing prints.
  int m_printDpi = 100;
  // "3DModelWindow"/"PerspectiveView" as read at construction.
  int m_perspective = 1;

 protected:
  // First show: projection from the setting, Top preset, and a render once the window settled.
  virtual void OnInitialUpdate();
  // 250 ms after the first show, when the window has its final size.
  virtual void OnSettled();

  // Input after the busy check; each forwards to VTK unless it handles the event itself.
  virtual void OnMouseMove(QMouseEvent* event);
  virtual void OnLButtonDown(QMouseEvent* event);
  virtual void OnLButtonUp(QMouseEvent* event);
  virtual void OnLButtonDblClk(QMouseEvent* event);
  virtual void OnMButtonDown(QMouseEvent* event);
  virtual void OnMButtonUp(QMouseEvent* event);
  virtual void OnRButtonDown(QMouseEvent* event);
  virtual void OnRButtonUp(QMouseEvent* event);
  virtual void OnChar(QKeyEvent* event);
  // Zooms about the point under the cursor (or the focal plane's point there).
  virtual void OnWheel(QWheelEvent* event);
  // After the window and the interactor have their new size.
  virtual void OnSize();

  // Passes a mouse event to the interactor as a VTK event (vtkCommand id).
  void ForwardMouse(QMouseEvent* event, unsigned long vtkEvent, bool withoutModifiers = false);
  // Whether input may reach VTK now.
  bool InputEnabled() const;
  // Device pixels of a widget position (the render window counts device pixels).
  QPoint ToDevice(const QPoint& p) const;

  bool event(QEvent* event) override;
  void paintGL() override;
  void showEvent(QShowEvent* event) override;

 private:
  void OnMouseButton(QMouseEvent* event);

  CScene* m_pScene;
  vtkSmartPointer<vtkGenericOpenGLRenderWindow> m_renderWindow;
  vtkSmartPointer<QVTKInteractor> m_interactor;
  QTimer* m_pSettleTimer = nullptr;
  bool m_bInitialUpdateDone = false;
};

}  // namespace pixolt

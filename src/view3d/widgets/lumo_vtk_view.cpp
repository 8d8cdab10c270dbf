/*
 * Turns Qt events into VTK interactor events or direct camera moves, and draws the scene on
 * request. Construction ties scene, render window and interactor together; the scene pointer turns
 * null if the scene goes first, which is why it is tested before use. Input is caught ahead of
 * Qt's usual handlers, dropped while the scene is busy, and handed to virtual handlers that
 * derived views extend. Most of these forward to VTK, but the wheel and a recentring click move
 * the camera here. Positions arrive in widget coordinates and are scaled to device pixels on the
 * way.
 */
#include "view3d/widgets/lumo_vtk_view.h"

#include <QVTKInteractor.h>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkInteractorObserver.h>
#include <vtkInteractorStyleSwitch.h>
#include <vtkRenderer.h>

#include "view3d/scene.h"
#include "view3d/view_input.h"

namespace pixolt {

namespace {

constexpr int kSettleMilliseconds = 250;

// With several buttons held, left wins over middle and middle over right, so left + right counts
// as Left.
MouseButton HeldButton(Qt::MouseButtons buttons) {
  if (buttons & Qt::LeftButton) return MouseButton::Left;
  if (buttons & Qt::MiddleButton) return MouseButton::Middle;
  if (buttons & Qt::RightButton) return MouseButton::Right;
  return MouseButton::None;
}

}  // namespace

CLumoVTKView::CLumoVTKView(CScene& scene, QWidget* parent)
    : QVTKOpenGLNativeWidget(parent),
      m_pScene(&scene),
      m_renderWindow(vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New()),
      m_interactor(vtkSmartPointer<QVTKInteractor>::New()) {
  // Trackball camera: left rotates, Ctrl + left spins, middle pans, right zooms.
  auto style = vtkSmartPointer<vtkInteractorStyleSwitch>::New();
  style->SetCurrentStyleToTrackballCamera();
  m_interactor->SetInteractorStyle(style);
  m_interactor->SetRenderWindow(m_renderWindow);
  setRenderWindow(m_renderWindow.Get());
  // InputEnabled() lets no event through until the interactor reports itself initialized.
  m_interactor->Initialize();
  scene.AttachRenderWindow(m_renderWindow, m_interactor, [this] { m_pScene = nullptr; });

  // Only read here; OnInitialUpdate() applies it at the first show.
  m_perspective = CScene::ReadPerspectiveSetting();
  scene.ApplyStoredBackground();

  // Without tracking, Qt sends moves only while a button is held, and the cursor shape could not
  // follow Shift and Ctrl during a plain hover.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  m_pSettleTimer = new QTimer(this);
  m_pSettleTimer->setSingleShot(true);
  connect(m_pSettleTimer, &QTimer::timeout, this, [this] { OnSettled(); });
}

CLumoVTKView::~CLumoVTKView() {
  // The scene's renderer lets go of its graphics resources while this view's context exists.
  if (!m_pScene) return;
  makeCurrent();
  m_pScene->DetachRenderWindow();
  doneCurrent();
}

bool CLumoVTKView::IsBusy() const {
  return m_pScene && m_pScene->m_bBusy != 0;
}

// A plain flag kept in the scene, not a counter: after two calls with true, a single call with
// false ends the busy state. Ending it asks for a paint, because paintGL() skipped those that came
// in meanwhile.
void CLumoVTKView::SetBusy(bool busy) {
  if (!m_pScene) return;
  m_pScene->m_bBusy = busy ? 1 : 0;
  if (!busy) update();
}

void CLumoVTKView::Render() {
  if (!m_pScene) return;
  m_pScene->Render();
  // A render outside a paint event (a tool's key, the end of a tool) reaches the screen only
  // with the widget's next paint; ask for it now rather than at the next mouse move.
  update();
}

bool CLumoVTKView::PickWorldPoint(int x, int y, geometry::Point3& point) {
  if (!m_pScene) return false;
  const QPoint device = ToDevice(QPoint(x, y));
  return m_pScene->PickWorldPoint(device.x(), device.y(), point);
}

void CLumoVTKView::SetStandardView(view3d::StandardView view) {
  if (m_pScene) m_pScene->SetStandardView(view);
}

void CLumoVTKView::SetBackgroundColors(unsigned colour1, unsigned colour2) {
  if (!m_pScene) return;
  m_pScene->SetBackgroundColors(colour1, colour2);
  update();
}

// Values without a case of their own fall through to the arrow as well.
QCursor CLumoVTKView::CursorFor(view3d::ViewCursor cursor) {
  switch (cursor) {
    case view3d::ViewCursor::Pan:
      return QCursor(Qt::SizeAllCursor);
    case view3d::ViewCursor::Rotate:
      return QCursor(Qt::ClosedHandCursor);
    case view3d::ViewCursor::Spin:
      return QCursor(Qt::OpenHandCursor);
    case view3d::ViewCursor::Zoom:
      return QCursor(Qt::SizeVerCursor);
    case view3d::ViewCursor::Recentre:
      return QCursor(Qt::CrossCursor);
    case view3d::ViewCursor::Pick:
      return QCursor(Qt::PointingHandCursor);
    case view3d::ViewCursor::Arrow:
      break;
  }
  return QCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------- life cycle

void CLumoVTKView::showEvent(QShowEvent* event) {
  QVTKOpenGLNativeWidget::showEvent(event);
  if (m_bInitialUpdateDone) return;
  // Set before the call, so a show event arriving during OnInitialUpdate() cannot start it again.
  // Later hiding and showing leaves the camera as the user put it.
  m_bInitialUpdateDone = true;
  OnInitialUpdate();
}

void CLumoVTKView::OnInitialUpdate() {
  if (!m_pScene) return;
  m_pScene->ApplyPerspective(m_perspective);
  Render();
  SetStandardView(view3d::StandardView::Top);
  m_pSettleTimer->start(kSettleMilliseconds);
}

void CLumoVTKView::OnSettled() {
  Render();
}

void CLumoVTKView::paintGL() {
  // While an engine call runs the last picture stays.
  if (!m_pScene || IsBusy()) return;
  QVTKOpenGLNativeWidget::paintGL();
}

// ---------------------------------------------------------------- input

bool CLumoVTKView::InputEnabled() const {
  // The scene test here also covers OnWheel() and OnLButtonDown(), which use the scene's renderer
  // without testing the pointer themselves.
  return m_pScene && !IsBusy() && m_interactor && m_interactor->GetInitialized();
}

// The fraction is cut off, not rounded: at a ratio of 1.25 the widget point (101, 50) becomes
// (126, 62). The origin stays at the top left; flipping y is left to the callers.
QPoint CLumoVTKView::ToDevice(const QPoint& p) const {
  const double ratio = effectiveDevicePixelRatio();
  return QPoint(static_cast<int>(p.x() * ratio), static_cast<int>(p.y() * ratio));
}

// Mouse, wheel and key events return true even when input is off, so they are dropped rather than
// passed to the base class, which would give them to VTK.
bool CLumoVTKView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
      if (InputEnabled()) OnMouseMove(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (InputEnabled()) OnMouseButton(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::Wheel:
      // The wheel zooms here, about the point under the cursor; VTK's own wheel zoom would aim
      // at the centre of the view.
      if (InputEnabled()) OnWheel(static_cast<QWheelEvent*>(event));
      return true;
    case QEvent::KeyRelease:
      // Key-down/key-up do not reach VTK; typed characters do (OnChar).
      return true;
    case QEvent::KeyPress:
      if (InputEnabled()) OnChar(static_cast<QKeyEvent*>(event));
      return true;
    case QEvent::Resize: {
      // The base class resizes first, so that OnSize() works with the new size. This happens even
      // while input is off; only OnSize() is held back.
      const bool handled = QVTKOpenGLNativeWidget::event(event);
      if (InputEnabled()) OnSize();
      return handled;
    }
    default:
      return QVTKOpenGLNativeWidget::event(event);
  }
}

void CLumoVTKView::OnMouseButton(QMouseEvent* event) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  // Qt sends the double click in place of the second press, so that press never reaches
  // OnLButtonDown(). For the middle and right buttons it is ignored.
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (event->button() == Qt::LeftButton) OnLButtonDblClk(event);
    return;
  }
  switch (event->button()) {
    case Qt::LeftButton:
      press ? OnLButtonDown(event) : OnLButtonUp(event);
      break;
    case Qt::MiddleButton:
      press ? OnMButtonDown(event) : OnMButtonUp(event);
      break;
    case Qt::RightButton:
      press ? OnRButtonDown(event) : OnRButtonUp(event);
      break;
    default:
      break;
  }
}

// VTK observers read position and modifiers from the interactor, not from the event, so both must
// be set before InvokeEvent(). The FlipY call converts the top-left origin to VTK's bottom-left
// one. Alt has its own setter because that call takes only Ctrl and Shift.
void CLumoVTKView::ForwardMouse(QMouseEvent* event, unsigned long vtkEvent, bool withoutModifiers) {
  if (!m_interactor->GetEnabled()) return;
  const QPoint p = ToDevice(event->pos());
  const Qt::KeyboardModifiers mods = withoutModifiers ? Qt::NoModifier : event->modifiers();
  m_interactor->SetEventInformationFlipY(p.x(), p.y(), (mods & Qt::ControlModifier) ? 1 : 0,
                                         (mods & Qt::ShiftModifier) ? 1 : 0, 0, 0, nullptr);
  m_interactor->SetAltKey((mods & Qt::AltModifier) ? 1 : 0);
  m_interactor->InvokeEvent(vtkEvent, nullptr);
}

void CLumoVTKView::OnMouseMove(QMouseEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const view3d::MoveCursorRule rule = view3d::CursorForMove(
      mods & Qt::ShiftModifier, mods & Qt::ControlModifier, HeldButton(event->buttons()));
  // The rule's stripButtons arrives as withoutModifiers: it hides Ctrl, Shift and Alt from VTK and
  // leaves the buttons alone.
  ForwardMouse(event, vtkCommand::MouseMoveEvent, rule.stripButtons);
  setCursor(CursorFor(rule.cursor));
}

void CLumoVTKView::OnWheel(QWheelEvent* event) {
  const double notches = view3d::WheelNotches(event->angleDelta().y());
  // Purely horizontal scrolling has a vertical delta of 0 and should not cause a render.
  if (notches == 0.0) return;
  vtkRenderer* renderer = m_pScene->GetRenderer();
  vtkCamera* camera = renderer->GetActiveCamera();
  const QPoint at = event->position().toPoint();
  geometry::Point3 picked;
  std::array<double, 3> anchor{};
  if (PickWorldPoint(at.x(), at.y(), picked)) {
    anchor = {picked.x(), picked.y(), picked.z()};
  } else {
    // Nothing under the cursor: the point of the focal plane there.
    double focalDisplay[3];
    const double* focal = camera->GetFocalPoint();
    // Projecting the focal point gives its display depth; unprojecting the cursor's pixel at that
    // same depth yields the anchor.
    vtkInteractorObserver::ComputeWorldToDisplay(renderer, focal[0], focal[1], focal[2], focalDisplay);
    const QPoint device = ToDevice(at);
    const int height = renderer->GetRenderWindow() ? renderer->GetRenderWindow()->GetSize()[1] : 0;
    double world[4];
    // VTK counts display rows from the bottom: in a window 800 pixels high, device row 100 becomes
    // 699.
    vtkInteractorObserver::ComputeDisplayToWorld(renderer, device.x(), height - 1 - device.y(),
                                                 focalDisplay[2], world);
    anchor = {world[0], world[1], world[2]};
  }
  view3d::CameraPose pose;
  camera->GetPosition(pose.position.data());
  camera->GetFocalPoint(pose.focalPoint.data());
  pose.parallelScale = camera->GetParallelScale();
  const view3d::CameraPose zoomed =
      view3d::ZoomAbout(pose, anchor, notches, camera->GetParallelProjection() != 0);
  camera->SetPosition(zoomed.position.data());
  camera->SetFocalPoint(zoomed.focalPoint.data());
  // The parallel scale sets the visible size only in parallel projection; in perspective the new
  // position and focal point do the zooming.
  if (camera->GetParallelProjection()) camera->SetParallelScale(zoomed.parallelScale);
  // The near and far planes still fit the old camera position; without this, parts of the model
  // could be cut off.
  renderer->ResetCameraClippingRange();
  Render();
}

// Ctrl + Shift + click recentres. If the pick finds nothing, the click goes on to VTK like any
// other.
void CLumoVTKView::OnLButtonDown(QMouseEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  geometry::Point3 picked;
  if ((mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier) &&
      PickWorldPoint(event->pos().x(), event->pos().y(), picked)) {
    // Recentre: the picked point becomes the focal point; direction and distance stay.
    vtkCamera* camera = m_pScene->GetRenderer()->GetActiveCamera();
    const double* position = camera->GetPosition();
    const double* focal = camera->GetFocalPoint();
    // Must be computed before SetFocalPoint(), since both pointers refer to the camera's own
    // values. With focal point (0, 0, 0), position (0, 0, 10) and picked point (2, 1, 0), the
    // offset (0, 0, 10) puts the camera at (2, 1, 10).
    const geometry::Point3 offset(position[0] - focal[0], position[1] - focal[1], position[2] - focal[2]);
    camera->SetFocalPoint(picked.data());
    camera->SetPosition((picked + offset).eval().data());
    m_pScene->GetRenderer()->ResetCameraClippingRange();
    Render();
    return;
  }
  ForwardMouse(event, vtkCommand::LeftButtonPressEvent);
}

void CLumoVTKView::OnLButtonUp(QMouseEvent* event) {
  ForwardMouse(event, vtkCommand::LeftButtonReleaseEvent);
}
// Nothing goes to VTK; derived views may give the double click a meaning.
void CLumoVTKView::OnLButtonDblClk(QMouseEvent*) {}
void CLumoVTKView::OnMButtonDown(QMouseEvent* event) {
  ForwardMouse(event, vtkCommand::MiddleButtonPressEvent);
}
void CLumoVTKView::OnMButtonUp(QMouseEvent* event) {
  ForwardMouse(event, vtkCommand::MiddleButtonReleaseEvent);
}
void CLumoVTKView::OnRButtonDown(QMouseEvent* event) {
  ForwardMouse(event, vtkCommand::RightButtonPressEvent);
}
void CLumoVTKView::OnRButtonUp(QMouseEvent* event) {
  ForwardMouse(event, vtkCommand::RightButtonReleaseEvent);
}

// Only the first typed character counts. Keys without text, such as the arrows, stop at the empty
// test, and characters outside Latin-1 become '\0' and are dropped too. What remains goes out as a
// CharEvent alone, without key press or release and with a null key symbol, so a style must go by
// the key code.
void CLumoVTKView::OnChar(QKeyEvent* event) {
  const QString text = event->text();
  if (text.isEmpty()) return;
  const char c = text.at(0).toLatin1();
  if (c == '\0' || view3d::IsSwallowedChar(c)) return;
  if (!m_interactor->GetEnabled()) return;
  const Qt::KeyboardModifiers mods = event->modifiers();
  m_interactor->SetKeyEventInformation((mods & Qt::ControlModifier) ? 1 : 0,
                                       (mods & Qt::ShiftModifier) ? 1 : 0, c, event->isAutoRepeat() ? 1 : 0,
                                       nullptr);
  m_interactor->SetAltKey((mods & Qt::AltModifier) ? 1 : 0);
  m_interactor->InvokeEvent(vtkCommand::CharEvent, nullptr);
}

// Empty hook, called from event() after a resize when input is enabled.
void CLumoVTKView::OnSize() {}

}  // namespace pixolt

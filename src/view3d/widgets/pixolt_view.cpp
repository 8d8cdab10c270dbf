#include "view3d/widgets/pixolt_view.h"

#include <QVTKInteractor.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>

#include <cstdio>
#include <map>

#include <vtkActor.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkPropPicker.h>
#include <vtkRenderer.h>
#include <vtkTextActor.h>

#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/profile_keys.h"
#include "support/text_number.h"
#include "ui/ground_ortho_scale_dlg.h"
#include "view3d/measurement.h"
#include "view3d/model_display_rules.h"
#include "view3d/point_removal.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"
#include "view3d/widgets/highlight_selection.h"

namespace pixolt {

CPixoltView::CPixoltView(CPixoltDoc* doc, QWidget* parent)
    : CLumoVTKView(doc->GetScene(), parent), m_pDoc(doc) {
  m_glyphKind = support::StringToInt(support::GetProfileValue(support::keys::kCameraPositionsRepresentation))
                    .value_or(1);
}

CPixoltView::~CPixoltView() = default;

void CPixoltView::OnInitialUpdate() {
  CLumoVTKView::OnInitialUpdate();
  // One project is open at a time.
  g_pCurrentDoc = m_pDoc;
  emit closeOtherProjectsRequested(m_pDoc);
  if (GetScene()) GetScene()->ApplyProjectBackground();
}

void CPixoltView::OnSettled() {
  CLumoVTKView::OnSettled();
  // The glyphs were built before the window had a size; frame the scene again once they have
  // their screen size.
  UpdateGlyphScale();
  SetStandardView(view3d::StandardView::Top);
}

void CPixoltView::OnUpdate() {
  emit documentUpdated();
}

// ---------------------------------------------------------------- glyphs

void CPixoltView::LoadCameraPositions(int kind) {
  if (!GetDocument()) return;
  // The document sizes the glyphs once they exist.
  m_pDoc->LoadCameraPositions(kind);
}

void CPixoltView::UpdateGlyphScale() {
  if (!GetDocument()) return;
  const std::optional<double> distance = m_pDoc->UpdateGlyphScale();
  // The measuring markers keep their screen size with the glyphs: half their scale.
  if (distance && m_pMeasurement) m_pMeasurement->SetMarkerScale(*distance * 0.3 / 600);
}

void CPixoltView::SelectGlyph(int imageIndex) {
  if (!GetDocument()) return;
  const auto& images = m_pDoc->m_arrImages;
  for (int i = 0; i < static_cast<int>(images.size()); ++i) {
    if (CVTKModel* glyph = m_pDoc->FindModel(images[i].GetName())) {
      glyph->SetSolidColor(i == imageIndex ? view3d::kColorOrange : view3d::kColorYellow);
    }
  }
  Render();
}

int CPixoltView::PickGlyph(int x, int y) {
  if (!GetDocument() || IsBusy() || !GetInteractor() || m_pDoc->m_arrImages.empty()) return -1;
  auto picker = vtkSmartPointer<vtkPropPicker>::New();
  picker->PickFromListOn();
  std::map<vtkProp*, int> owners;
  const auto& images = m_pDoc->m_arrImages;
  for (int i = 0; i < static_cast<int>(images.size()); ++i) {
    if (!images[i].m_bOriented) continue;
    if (CVTKModel* glyph = m_pDoc->FindModel(images[i].GetName())) {
      picker->AddPickList(glyph->GetActor());
      owners[glyph->GetActor()] = i;
    }
  }
  if (owners.empty()) return -1;
  const QPoint device = ToDevice(QPoint(x, y));
  const int height = GetRenderWindow()->GetSize()[1];
  const bool hit = picker->Pick(device.x(), height - 1 - device.y(), 0, GetScene()->GetRenderer()) != 0;
  // The pick renders selection passes into the window's buffers; draw the scene again so that
  // the picture and the depth read by the next world-point pick are the scene's own.
  Render();
  if (!hit) return -1;
  auto it = owners.find(picker->GetViewProp());
  return it == owners.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- input

void CPixoltView::OnMouseMove(QMouseEvent* event) {
  CLumoVTKView::OnMouseMove(event);
  QString text;
  geometry::Point3 point;
  if (event->buttons() == Qt::NoButton && GetDocument() &&
      PickWorldPoint(event->pos().x(), event->pos().y(), point)) {
    const geometry::Point3 project = point + m_pDoc->m_ptOrigin;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.3lf %.3lf %.3lf", project.x(), project.y(), project.z());
    text = QString::fromLatin1(buffer);
  }
  emit coordinatesChanged(text);
}

void CPixoltView::OnLButtonDown(QMouseEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  geometry::Point3 point;
  if ((m_toolMode == 3 || m_toolMode == 4) && (mods & Qt::ShiftModifier)) {
    if (m_toolMode == 3 && !(mods & Qt::ControlModifier) &&
        PickWorldPoint(event->pos().x(), event->pos().y(), point))
      AddMeasurePoint(point);
    if (m_toolMode == 4 && PickWorldPoint(event->pos().x(), event->pos().y(), point)) {
      GetGroundOrthoScaleDlg().m_ptGround = point;
      m_toolMode = 0;
    }
  }
  if (m_toolMode == 0 && !m_pSelectionTool) {
    const int picked = PickGlyph(event->pos().x(), event->pos().y());
    if (picked >= 0) {
      SelectGlyph(picked);
      emit imageSelected(picked);
    }
  }
  // The click still starts a rotation.
  CLumoVTKView::OnLButtonDown(event);
}

void CPixoltView::OnLButtonDblClk(QMouseEvent* event) {
  const int picked = PickGlyph(event->pos().x(), event->pos().y());
  if (picked >= 0) emit imagePreviewRequested(picked);
  CLumoVTKView::OnLButtonDblClk(event);
}

void CPixoltView::OnRButtonUp(QMouseEvent* event) {
  // A right-button zoom ends here: the glyphs get their size for the new zoom.
  UpdateGlyphScale();
  CLumoVTKView::OnRButtonUp(event);
}

void CPixoltView::OnWheel(QWheelEvent* event) {
  CLumoVTKView::OnWheel(event);
  // The glyphs keep their size on the screen, as after a right-button zoom.
  UpdateGlyphScale();
  Render();
}

void CPixoltView::OnSize() {
  UpdateGlyphScale();
  CLumoVTKView::OnSize();
}

// ---------------------------------------------------------------- measuring

double CPixoltView::MarkerScale() const {
  if (!GetDocument()) return 1.0;
  for (const CPixoltImage& img : m_pDoc->m_arrImages) {
    if (!img.m_bOriented) continue;
    if (CVTKModel* glyph = m_pDoc->FindModel(img.GetName())) return glyph->GetActor()->GetScale()[0] / 2;
  }
  return 1.0;
}

void CPixoltView::StartMeasuring() {
  if (!GetScene()) return;
  m_toolMode = 3;
  if (!m_pMeasurement) m_pMeasurement = std::make_unique<view3d::CMeasurement>(GetScene()->GetRenderer());
  m_pMeasurement->Start();
  Render();
  update();
}

void CPixoltView::StopMeasuring() {
  m_toolMode = 0;
  if (m_pMeasurement) m_pMeasurement->Stop();
  Render();
}

void CPixoltView::AddMeasurePoint(const geometry::Point3& point) {
  if (!m_pMeasurement || !GetScene()) return;
  m_pMeasurement->AddPoint(point, MarkerScale());
  Render();
}

// ---------------------------------------------------------------- scale by pole

CGroundOrthoScaleDlg& CPixoltView::GetGroundOrthoScaleDlg() {
  if (!m_pGroundDlg) m_pGroundDlg = std::make_unique<CGroundOrthoScaleDlg>(this);
  return *m_pGroundDlg;
}

bool CPixoltView::OnScaleOrtho() {
  if (!GetDocument()) return false;
  const support::ProfileKey& changed = support::keys::kBundleChanged;
  support::WriteUserProfileString(changed.section, changed.key, "0");
  CGroundOrthoScaleDlg& dlg = GetGroundOrthoScaleDlg();
  dlg.m_bGroundPicked = 0;
  dlg.m_ptGround = geometry::Point3(0, 0, 0);
  for (;;) {
    const int result = dlg.Run(*m_pDoc);
    if (result == QDialog::Accepted) return true;
    if (result != CGroundOrthoScaleDlg::kPickGround) return false;
    m_pickText = view3d::MakePromptText("Pick ground point (shift + click)");
    GetScene()->GetRenderer()->AddActor2D(m_pickText);
    Render();
    update();
    m_toolMode = 4;
    // Only a Shift + click on the model ends the wait; the rest of the program stays usable.
    while (m_toolMode == 4 && GetDocument() && isVisible())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    if (GetScene()) GetScene()->GetRenderer()->RemoveActor2D(m_pickText);
    m_pickText = nullptr;
    if (m_toolMode == 4) {  // the window went away while waiting
      m_toolMode = 0;
      return false;
    }
    dlg.m_bGroundPicked = 1;
    Render();
  }
}

// ---------------------------------------------------------------- clean

bool CPixoltView::RunSelectionTool() {
  if (!GetDocument() || m_pSelectionTool || !GetRenderWindow()) return false;
  // The version shown: the newest cleaned one that is loaded, else the target model itself.
  const std::string target = m_pDoc->GetTargetModelPath();
  int version = view3d::LatestVersion(target);
  while (version > 0 && !m_pDoc->FindModel(view3d::VersionModelPath(target, version))) --version;
  CVTKModel* model = m_pDoc->FindModel(view3d::VersionModelPath(target, version));
  if (!model || !model->GetMapper() || !model->GetPolyData()) return false;
  CVTKHighlightSelectionPoints tool(model->GetPolyData(), target, 1, this);
  tool.SetVersion(version);
  m_pSelectionTool = &tool;
  // The tool works by keys a newcomer cannot guess: they stay on the screen while it runs.
  vtkSmartPointer<vtkTextActor> keys = view3d::MakePromptText(
      "CLEAN: drag to select points (r: navigate / select, l: polygon)  -  Space: remove selected  -  "
      "Shift + Space: undo  -  Alt + Space: redo  -  Esc: end");
  GetScene()->GetRenderer()->AddActor2D(keys);
  const bool ran = tool.Run() != 0;
  if (GetScene()) {
    GetScene()->GetRenderer()->RemoveActor2D(keys);
    Render();
  }
  m_pSelectionTool = nullptr;
  return ran;
}

}  // namespace pixolt

#include "view3d/widgets/pixolt_view.h"

#include <QVTKInteractor.h>
#include <QMouseEvent>

#include <cstdio>
#include <map>

#include <vtkActor.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkPropPicker.h>
#include <vtkRenderer.h>

#include "project/pixolt_doc.h"
#include "support/profile_keys.h"
#include "support/text_number.h"
#include "view3d/model_display_rules.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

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
  m_pDoc->UpdateGlyphScale();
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
  if (m_toolMode == 0) {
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

}  // namespace pixolt

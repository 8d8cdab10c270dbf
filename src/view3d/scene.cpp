#include "view3d/scene.h"

#include <vtkCamera.h>
#include <vtkRenderer.h>

CScene::CScene() : m_pRenderer(vtkSmartPointer<vtkRenderer>::New()) {}
CScene::~CScene() = default;

void CScene::Render() {
  if (m_fnRender) m_fnRender();
}

void CScene::ApplyPreset(const std::string& name) {
  vtkCamera* cam = m_pRenderer->GetActiveCamera();
  if (name == "Top") {
    cam->SetPosition(0, 0, 1);
    cam->SetFocalPoint(0, 0, 0);
    cam->SetViewUp(0, 1, 0);
  }
  m_pRenderer->ResetCamera();
  Render();
}

void CScene::RemoveAllViewProps() { m_pRenderer->RemoveAllViewProps(); }

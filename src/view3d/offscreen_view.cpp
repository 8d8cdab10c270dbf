#include "view3d/offscreen_view.h"

#include <filesystem>

#include <vtkAutoInit.h>
#include <vtkErrorCode.h>
#include <vtkGenericRenderWindowInteractor.h>
#include <vtkPNGWriter.h>
#include <vtkRenderWindow.h>
#include <vtkWindowToImageFilter.h>

#include "view3d/scene.h"
#include "view3d/x_display.h"

// Programs whose own sources include no rendering header (the command line) still get the
// OpenGL window, the interactor styles and text rendering through this file.
VTK_MODULE_INIT(vtkRenderingOpenGL2);
VTK_MODULE_INIT(vtkInteractionStyle);
VTK_MODULE_INIT(vtkRenderingFreeType);

namespace pixolt {

COffscreenView::COffscreenView(CScene& scene, int width, int height)
    : m_scene(scene),
      m_window(vtkSmartPointer<vtkRenderWindow>::New()),
      m_interactor(vtkSmartPointer<vtkGenericRenderWindowInteractor>::New()) {
  m_window->SetOffScreenRendering(1);
  m_window->SetSize(width, height);
  // Only the widgets need it: nothing starts an event loop on it.
  m_interactor->SetRenderWindow(m_window);
  m_scene.AttachRenderWindow(m_window, m_interactor);
}

COffscreenView::~COffscreenView() {
  if (m_scene.GetRenderWindow() == m_window) m_scene.DetachRenderWindow();
  m_window->Finalize();
}

bool COffscreenView::DisplayAvailable() {
  return view3d::XDisplayAvailable();
}

bool COffscreenView::SavePng(const std::string& path) {
  m_scene.Render();
  auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
  grab->SetInput(m_window);
  grab->ReadFrontBufferOff();
  grab->ShouldRerenderOff();
  grab->Update();
  auto writer = vtkSmartPointer<vtkPNGWriter>::New();
  writer->SetFileName(path.c_str());
  writer->SetInputConnection(grab->GetOutputPort());
  writer->Write();
  std::error_code ec;
  return writer->GetErrorCode() == vtkErrorCode::NoError && std::filesystem::is_regular_file(path, ec) &&
         std::filesystem::file_size(path, ec) > 0;
}

}  // namespace pixolt

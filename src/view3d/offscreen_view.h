#pragma once
// Shows a scene in an off-screen render window of a given size and saves pictures of it.
// VTK here renders through GLX, so an X display is needed (under CI: xvfb-run).

#include <string>

#include <vtkSmartPointer.h>

class vtkRenderWindow;
class vtkRenderWindowInteractor;

namespace pixolt {

class CScene;

class COffscreenView {
 public:
  // Attaches the window to the scene, with the axes marker and legend of the desktop view.
  COffscreenView(CScene& scene, int width, int height);
  ~COffscreenView();  // detaches the window again
  COffscreenView(const COffscreenView&) = delete;
  COffscreenView& operator=(const COffscreenView&) = delete;

  // True when an X display can be opened (VTK would abort the program otherwise).
  static bool DisplayAvailable();

  vtkRenderWindow* GetRenderWindow() const { return m_window; }
  // Renders and writes the window as a PNG file. False when the file cannot be written.
  bool SavePng(const std::string& path);

 private:
  CScene& m_scene;
  vtkSmartPointer<vtkRenderWindow> m_window;
  vtkSmartPointer<vtkRenderWindowInteractor> m_interactor;
};

}  // namespace pixolt

#pragma once
// The project's 3D scene: a renderer that works without a window. The GUI view attaches its
// render window; headless, rendering requests are no-ops.

#include <functional>
#include <string>

#include <vtkSmartPointer.h>

class vtkRenderer;

class CScene {
 public:
  CScene();
  ~CScene();

  vtkRenderer* GetRenderer() const { return m_pRenderer; }
  // Re-renders when a window is attached.
  void Render();
  // The view installs its renderer window hook here.
  void SetRenderCallback(std::function<void()> render) { m_fnRender = std::move(render); }
  // Applies a named view preset ("Top", ...): resets the camera to show all props from above.
  void ApplyPreset(const std::string& name);
  void RemoveAllViewProps();

 private:
  vtkSmartPointer<vtkRenderer> m_pRenderer;
  std::function<void()> m_fnRender;
};

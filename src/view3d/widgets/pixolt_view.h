#pragma once
// The 3D view of a project window: the project's scene with its models and one camera glyph per
// oriented image. A click on a glyph selects the image, a double click asks for its preview,
// and the world coordinates under the mouse are reported for the status bar.
//
// The window that embeds it connects the signals: imageSelected to the images pane (which
// calls SelectGlyph back when its own selection changes), imagePreviewRequested to the image
// preview, coordinatesChanged to status pane 381, closeOtherProjectsRequested to closing every
// other project window.

#include <QString>

#include <memory>

#include "view3d/widgets/lumo_vtk_view.h"

class vtkProp;
class vtkTextActor;

namespace pixolt {

class CGroundOrthoScaleDlg;
class CPixoltDoc;
class CVTKHighlightSelectionPoints;

namespace view3d {
class CMeasurement;
}

class CPixoltView : public CLumoVTKView {
  Q_OBJECT
 public:
  // Shows the document's scene. Destroy the view before the document; if the document goes
  // first the view only lets go of it.
  explicit CPixoltView(CPixoltDoc* doc, QWidget* parent = nullptr);
  ~CPixoltView() override;

  // The document, or null once it has been closed before the view.
  CPixoltDoc* GetDocument() const { return GetScene() ? m_pDoc : nullptr; }

  // Builds the camera glyphs of the document's images and sizes them for the screen.
  void LoadCameraPositions(int kind);
  // Sizes the glyphs for the current zoom (no render).
  void UpdateGlyphScale();
  // Colours every glyph yellow, the given image's orange (-1: none), and renders.
  void SelectGlyph(int imageIndex);
  // The image whose glyph lies under a widget position, or -1.
  int PickGlyph(int x, int y);
  // The document changed: lets the images pane refresh.
  void OnUpdate();

  // ---- distance measuring (tool mode 3): Shift + click adds a point on the model
  void StartMeasuring();
  void StopMeasuring();
  void AddMeasurePoint(const geometry::Point3& point);
  const view3d::CMeasurement* GetMeasurement() const { return m_pMeasurement.get(); }

  // ---- Scale by Pole: the dialog in a loop with ground picks (tool mode 4) between its
  // openings. True when the block was scaled.
  bool OnScaleOrtho();
  CGroundOrthoScaleDlg& GetGroundOrthoScaleDlg();

  // ---- Clean: the point selection and removal tool on the shown version of the target model,
  // until Escape. False when there is no such model or no window.
  bool RunSelectionTool();
  // The running tool, or null.
  CVTKHighlightSelectionPoints* GetSelectionTool() const { return m_pSelectionTool; }

  // Kind of the camera glyphs: "CameraPositions"/"Representation" (0 point, 1 camera, 2 sphere).
  int m_glyphKind = 1;
  // 0 no tool, 3 distance measuring, 4 ground-point picking.
  int m_toolMode = 0;

 signals:
  void imageSelected(int imageIndex);
  void imagePreviewRequested(int imageIndex);
  // "x y z" in project coordinates with three decimals, or empty off the model.
  void coordinatesChanged(const QString& text);
  void closeOtherProjectsRequested(CPixoltDoc* keep);
  void documentUpdated();

 protected:
  void OnInitialUpdate() override;
  void OnSettled() override;
  void OnMouseMove(QMouseEvent* event) override;
  void OnLButtonDown(QMouseEvent* event) override;
  void OnLButtonDblClk(QMouseEvent* event) override;
  void OnRButtonUp(QMouseEvent* event) override;
  void OnWheel(QWheelEvent* event) override;
  void OnSize() override;

 private:
  // Marker diameter: half the glyphs' scale (1 without glyphs).
  double MarkerScale() const;

  CPixoltDoc* m_pDoc;
  std::unique_ptr<view3d::CMeasurement> m_pMeasurement;
  std::unique_ptr<CGroundOrthoScaleDlg> m_pGroundDlg;
  vtkSmartPointer<vtkTextActor> m_pickText;
  CVTKHighlightSelectionPoints* m_pSelectionTool = nullptr;
};

}  // namespace pixolt

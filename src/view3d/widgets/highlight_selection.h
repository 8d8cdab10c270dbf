#pragma once
// The Clean tool of the 3D view: points of the shown version of the target model are selected by
// a rubber-band rectangle (the points in its view frustum) or a polygon drawn with the left
// button, highlighted in orange and saved as the version's selection file; Space writes the next
// version without them and shows it. Keys: "r" switches between navigating and rectangle
// selection, "l" to polygon selection, Shift + Space steps back to the previous version (undo of
// the last removal), Alt + Space forward again, Escape ends the tool.
//
// Each version is cleaned by indices into itself (view3d/point_removal.h), so any number of
// rounds work within one run of the tool.

#include <array>
#include <string>
#include <vector>

#include <vtkInteractorStyleRubberBandPick.h>
#include <vtkSmartPointer.h>

class vtkActor;
class vtkActor2D;
class vtkAreaPicker;
class vtkAbstractPicker;
class vtkDataSetMapper;
class vtkInteractorObserver;
class vtkPolyData;
class vtkRenderWindow;

namespace pixolt {

class CPixoltView;

class CVTKInteractorStyleHighlightSelection : public vtkInteractorStyleRubberBandPick {
 public:
  static CVTKInteractorStyleHighlightSelection* New();
  vtkTypeMacro(CVTKInteractorStyleHighlightSelection, vtkInteractorStyleRubberBandPick);

  // 0 navigating, 1 rectangle selection (the base class's modes), 2 polygon selection.
  static constexpr int kNavigate = 0;
  static constexpr int kRectangle = 1;
  static constexpr int kPolygon = 2;
  void SetMode(int mode) { CurrentMode = mode; }
  int GetMode() const { return CurrentMode; }

  void SetPoints(vtkPolyData* points);
  void SetModelPath(const std::string& path) { m_strModelPath = path; }

  void OnChar() override;
  void OnLeftButtonDown() override;
  void OnLeftButtonUp() override;
  void OnMouseMove() override;

  // The indices selected last in the shown version.
  const std::vector<long long>& GetSelection() const { return m_arrSelection; }
  bool IsDone() const { return m_bDone; }

  vtkSmartPointer<vtkPolyData> m_points;
  vtkSmartPointer<vtkActor> m_selectedActor;
  vtkSmartPointer<vtkDataSetMapper> m_selectedMapper;
  CPixoltView* m_pView = nullptr;
  int m_nVersion = 0;
  std::string m_strModelPath;

 protected:
  CVTKInteractorStyleHighlightSelection();
  ~CVTKInteractorStyleHighlightSelection() override;

 private:
  void Highlight(const std::vector<long long>& ids);
  void SaveSelection();
  void DeleteSelection();
  // Shows version `version` instead of the current one (undo / redo); false when it is missing.
  bool ShowVersion(int version);
  void UpdatePolygonOutline();

  bool m_bDone = false;
  bool m_bHaveFrustum = false;
  bool m_bDrawing = false;
  std::vector<std::array<double, 2>> m_arrPolygon;  // display pixels
  vtkSmartPointer<vtkActor2D> m_polygonActor;
  std::vector<long long> m_arrSelection;
};

class CVTKHighlightSelectionPoints {
 public:
  // `data`: the shown version's points; `modelPath`: the target model (base of the file names).
  CVTKHighlightSelectionPoints(vtkPolyData* data, const std::string& modelPath, int mode, CPixoltView* view);
  virtual ~CVTKHighlightSelectionPoints();
  CVTKHighlightSelectionPoints(const CVTKHighlightSelectionPoints&) = delete;
  CVTKHighlightSelectionPoints& operator=(const CVTKHighlightSelectionPoints&) = delete;

  void SetVersion(int version) { m_selection->m_nVersion = version; }
  // Runs until Escape (or the view goes away); 0 without data or window. The view's own
  // interaction (style and picker) is back when it returns.
  int Run();

  CVTKInteractorStyleHighlightSelection* GetStyle() const { return m_selection; }

 private:
  vtkSmartPointer<CVTKInteractorStyleHighlightSelection> m_selection;
  vtkPolyData* m_pPolyData;
  vtkRenderWindow* m_pRenderWindow;
  CPixoltView* m_pView;
};

}  // namespace pixolt

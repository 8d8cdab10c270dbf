/*
 * Lets the user mark points of one model with a rectangle or a freehand polygon and remove them,
 * stepping between numbered versions of the model file. Run puts the interactor style in place of
 * the view's own and processes events until the user finishes. A mouse release turns the outline
 * into point ids; Highlight stores and draws them and writes them to a file for the current
 * version. Space reads that file back, so the file, not the list in memory, decides what is
 * removed. The current points and version number must change together, because ids and file paths
 * depend on them.
 */
#include "view3d/widgets/highlight_selection.h"

#include <QVTKInteractor.h>
#include <QCoreApplication>
#include <QEventLoop>

#include <filesystem>

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkAreaPicker.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkDataSetMapper.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPlanes.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty.h>
#include <vtkProperty2D.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "view3d/point_removal.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"
#include "view3d/widgets/pixolt_view.h"

namespace pixolt {

// Defines the static New that vtkSmartPointer calls when the tool below creates its style.
vtkStandardNewMacro(CVTKInteractorStyleHighlightSelection);

// Mapper and actor are joined once here; Highlight later replaces the mapper's input and adds the
// actor to the scene.
CVTKInteractorStyleHighlightSelection::CVTKInteractorStyleHighlightSelection() {
  m_selectedMapper = vtkSmartPointer<vtkDataSetMapper>::New();
  m_selectedActor = vtkSmartPointer<vtkActor>::New();
  m_selectedActor->SetMapper(m_selectedMapper);
  CurrentMode = kNavigate;
}

CVTKInteractorStyleHighlightSelection::~CVTKInteractorStyleHighlightSelection() = default;

// Selected ids are indices into one particular point set, so they are dropped when the data
// changes.
void CVTKInteractorStyleHighlightSelection::SetPoints(vtkPolyData* points) {
  m_points = points;
  m_arrSelection.clear();
}

// ---------------------------------------------------------------- mouse

void CVTKInteractorStyleHighlightSelection::OnLeftButtonDown() {
  // In polygon mode the base class does not see the press, so the drag draws an outline instead of
  // turning the camera.
  if (CurrentMode != kPolygon) {
    vtkInteractorStyleRubberBandPick::OnLeftButtonDown();
    return;
  }
  const int* p = Interactor->GetEventPosition();
  // Starts a new outline in window pixels and discards the corners left by an earlier polygon or
  // rectangle.
  m_arrPolygon = {{static_cast<double>(p[0]), static_cast<double>(p[1])}};
  m_bDrawing = true;
}

void CVTKInteractorStyleHighlightSelection::OnMouseMove() {
  if (CurrentMode == kPolygon && m_bDrawing) {
    const int* p = Interactor->GetEventPosition();
    const auto& last = m_arrPolygon.back();
    // Adds a corner only after 3 pixels of movement, measured as |dx| + |dy|. From (100, 100) a
    // move to (101, 101) counts 2 and is skipped, while (102, 101) counts 3 and is kept. The
    // reference to the last corner may become invalid once push_back grows the vector, so it must
    // not be used after that.
    if (std::abs(p[0] - last[0]) + std::abs(p[1] - last[1]) >= 3) {
      m_arrPolygon.push_back({static_cast<double>(p[0]), static_cast<double>(p[1])});
      UpdatePolygonOutline();
    }
    return;
  }
  if (CurrentMode == kRectangle && Moving) {
    // The outline is drawn as an overlay: reading back and writing pixels of the window, as the
    // base class does, does not show in a widget that renders into its own frame buffer.
    const int* p = Interactor->GetEventPosition();
    // The base class is bypassed here, so its end position has to be kept up to date by hand: the
    // release compares it with the start and picks the area between the two.
    EndPosition[0] = p[0];
    EndPosition[1] = p[1];
    const double x0 = StartPosition[0], y0 = StartPosition[1], x1 = p[0], y1 = p[1];
    // The corners go round the rectangle in order, so the shared outline code can close them into
    // a box without crossing lines.
    m_arrPolygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    UpdatePolygonOutline();
    return;
  }
  vtkInteractorStyleRubberBandPick::OnMouseMove();
}

// Rebuilds the outline as one closed polyline. The cell holds one id more than there are corners,
// with the first repeated at the end: four corners give 0, 1, 2, 3, 0. No transform coordinate is
// set, so the 2D mapper takes the points as pixel positions.
void CVTKInteractorStyleHighlightSelection::UpdatePolygonOutline() {
  vtkRenderer* renderer = GetDefaultRenderer();
  if (!renderer) return;
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const auto n = static_cast<vtkIdType>(m_arrPolygon.size());
  lines->InsertNextCell(n + 1);
  for (vtkIdType k = 0; k < n; ++k) {
    points->InsertNextPoint(m_arrPolygon[static_cast<std::size_t>(k)][0],
                            m_arrPolygon[static_cast<std::size_t>(k)][1], 0.0);
    lines->InsertCellPoint(k);
  }
  lines->InsertCellPoint(0);
  auto outline = vtkSmartPointer<vtkPolyData>::New();
  outline->SetPoints(points);
  outline->SetLines(lines);
  if (!m_polygonActor) {
    m_polygonActor = vtkSmartPointer<vtkActor2D>::New();
    m_polygonActor->SetMapper(vtkSmartPointer<vtkPolyDataMapper2D>::New());
    m_polygonActor->GetProperty()->SetColor(1.0, 0.7, 0.0);
    m_polygonActor->GetProperty()->SetLineWidth(1.5);
  }
  vtkPolyDataMapper2D::SafeDownCast(m_polygonActor->GetMapper())->SetInputData(outline);
  // Each release takes the overlay out of the renderer, so the next drag has to add it again; the
  // actor itself is reused.
  if (!renderer->HasViewProp(m_polygonActor)) renderer->AddActor2D(m_polygonActor);
  Interactor->Render();
}

void CVTKInteractorStyleHighlightSelection::OnLeftButtonUp() {
  vtkRenderer* renderer = GetDefaultRenderer();
  if (m_polygonActor && renderer) renderer->RemoveActor2D(m_polygonActor);
  if (CurrentMode == kPolygon) {
    if (!m_bDrawing) return;
    m_bDrawing = false;
    // A click without a drag leaves one corner, and fewer than three enclose no area. The earlier
    // selection is then kept, and the render only clears the outline from the window.
    if (m_arrPolygon.size() < 3 || !renderer || !m_points) {
      Interactor->Render();
      return;
    }
    std::vector<std::array<double, 2>> polygon;
    // Converts corners from pixels to view coordinates, which run from -1 to 1 across the
    // viewport. In an 800 x 600 viewport at the window's origin, pixel (200, 450) becomes (-0.5,
    // 0.5). The returned pointer refers to the renderer's own buffer, which the next conversion
    // overwrites, so the values are copied at once.
    for (const auto& p : m_arrPolygon) {
      renderer->SetDisplayPoint(p[0], p[1], 0.0);
      renderer->DisplayToView();
      const double* v = renderer->GetViewPoint();
      polygon.push_back({v[0], v[1]});
    }
    // Takes world points into the same view space as the polygon. It needs the current aspect
    // ratio, or the projected points would be stretched against the outline.
    vtkMatrix4x4* m = renderer->GetActiveCamera()->GetCompositeProjectionTransformMatrix(
        renderer->GetTiledAspectRatio(), -1, 1);
    std::array<double, 16> worldToView{};
    // Stored row by row: element (1, 2) goes to index 1 * 4 + 2 = 6.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        worldToView[static_cast<std::size_t>(r) * 4 + static_cast<std::size_t>(c)] = m->GetElement(r, c);
    const std::vector<vtkIdType> ids = view3d::PointsInPolygon(m_points, worldToView, polygon);
    Highlight(std::vector<long long>(ids.begin(), ids.end()));
    return;
  }
  // Has to be worked out before the base class handles the release, because that call picks the
  // area and resets Moving. A press and release on the same pixel does not count as a rectangle.
  const bool areaPicked = CurrentMode == kRectangle && Moving &&
                          (StartPosition[0] != EndPosition[0] || StartPosition[1] != EndPosition[1]);
  vtkInteractorStyleRubberBandPick::OnLeftButtonUp();
  // Stays true once a rectangle has been picked. Before that the picker holds no frustum from the
  // user, and a release must not select with it.
  m_bHaveFrustum = m_bHaveFrustum || areaPicked;
  // Removes the box that the base class draws round a picked prop; the highlighted points show the
  // result instead.
  HighlightProp(nullptr);
  // Every release re-extracts with the last rectangle, as after a rotation in navigating mode.
  auto* picker = vtkAreaPicker::SafeDownCast(Interactor->GetPicker());
  if (!m_bHaveFrustum || !picker || !m_points) {
    Interactor->Render();
    return;
  }
  const std::vector<vtkIdType> ids = view3d::PointsInPlanes(m_points, picker->GetFrustum());
  Highlight(std::vector<long long>(ids.begin(), ids.end()));
}

void CVTKInteractorStyleHighlightSelection::Highlight(const std::vector<long long>& ids) {
  // Stored before the renderer check, so the list is updated even when nothing can be drawn.
  m_arrSelection = ids;
  vtkRenderer* renderer = GetDefaultRenderer();
  if (!renderer) return;
  const std::vector<vtkIdType> list(ids.begin(), ids.end());
  m_selectedMapper->SetInputData(view3d::SelectionPolyData(m_points, list));
  // Without this the mapper could colour the points by their scalars and the highlight colour
  // would not show.
  m_selectedMapper->ScalarVisibilityOff();
  m_selectedActor->GetProperty()->SetColor(1.0, 0.7, 0.0);
  m_selectedActor->GetProperty()->SetPointSize(3);
  if (!renderer->HasViewProp(m_selectedActor)) renderer->AddActor(m_selectedActor);
  // The highlight first: the file of a large selection takes longer to write than to show.
  Interactor->Render();
  SaveSelection();
}

void CVTKInteractorStyleHighlightSelection::SaveSelection() {
  if (m_strModelPath.empty() || !m_points) return;
  const std::vector<vtkIdType> list(m_arrSelection.begin(), m_arrSelection.end());
  // An empty selection is saved too: Space then removes nothing rather than an older selection.
  const std::vector<view3d::SelectedPoint> points = view3d::DescribeSelection(m_points, list);
  // An empty selection passes this check, 0 being equal to 0, and so reaches the file.
  if (points.size() != list.size()) return;  // no colours: the model cannot be cleaned
  // The path depends on the version, so every version keeps its own selection file;
  // DeleteSelection builds the same path to read it.
  const std::string path = view3d::SelectionFilePath(m_strModelPath, m_nVersion);
  if (!view3d::WriteSelectionFile(path, points))
    platform::GetPrompt().Message(support::WriteFailureText(path), platform::Icon::Warning);
}

// ---------------------------------------------------------------- keys

void CVTKInteractorStyleHighlightSelection::OnChar() {
  const char key = Interactor->GetKeyCode();
  const bool shift = Interactor->GetShiftKey() != 0, alt = Interactor->GetAltKey() != 0;
  switch (key) {
    case 27:  // Escape
      if (GetDefaultRenderer()) GetDefaultRenderer()->RemoveActor(m_selectedActor);
      Interactor->Render();
      // Ends the loop in Run, which then restores the previous style and picker.
      m_bDone = true;
      return;
    case 'r':
    case 'R':
      // The two keys are not symmetric: R in polygon mode goes back to navigating, while L in
      // rectangle mode switches straight to the polygon.
      CurrentMode = CurrentMode == kNavigate ? kRectangle : kNavigate;
      return;
    case 'l':
    case 'L':
      CurrentMode = CurrentMode == kPolygon ? kNavigate : kPolygon;
      return;
    case ' ':
      // Shift steps one version back, Alt one forward, and Space alone removes the selection. With
      // both modifiers held nothing happens.
      if (shift && !alt)
        ShowVersion(m_nVersion - 1);
      else if (alt && !shift)
        ShowVersion(m_nVersion + 1);
      else if (!shift && !alt)
        DeleteSelection();
      return;
    default:
      vtkInteractorStyleRubberBandPick::OnChar();
  }
}

// Works from the saved file, so a selection stored for this version can still be removed after
// ShowVersion has cleared the list in memory. An empty or unreadable file ends the call silently,
// and so does the status NoSelection; other failures show their message.
void CVTKInteractorStyleHighlightSelection::DeleteSelection() {
  CPixoltDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  if (!doc) return;
  std::string why;
  const auto selection =
      view3d::ReadSelectionFile(view3d::SelectionFilePath(m_strModelPath, m_nVersion), &why);
  if (!selection || selection->empty()) return;  // nothing selected in this version
  const view3d::CleanResult result =
      view3d::RemoveSelection(m_strModelPath, m_nVersion, m_points, *selection);
  if (result.status != view3d::CleanStatus::Removed) {
    if (result.status != view3d::CleanStatus::NoSelection)
      platform::GetPrompt().Message(result.message, platform::Icon::Warning);
    return;
  }
  if (GetDefaultRenderer()) GetDefaultRenderer()->RemoveActor(m_selectedActor);
  // Must come before the version is raised, since the path of the model to unload is built from
  // it. Going from version 3 to 4, this unloads 3, and the load below uses the path returned by
  // the removal.
  doc->UnloadModel(view3d::VersionModelPath(m_strModelPath, m_nVersion), true);
  ++m_nVersion;
  if (CVTKModel* model = doc->LoadModel(result.newModelPath)) SetPoints(model->GetPolyData());
  doc->UpdateStatusText();
  Interactor->Render();
}

bool CVTKInteractorStyleHighlightSelection::ShowVersion(int version) {
  CPixoltDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  std::error_code ec;
  const std::string path = view3d::VersionModelPath(m_strModelPath, version);
  // All checks come before anything is unloaded, so stepping back from version 0, which asks for
  // -1, leaves the display as it is.
  if (!doc || version < 0 || !std::filesystem::is_regular_file(path, ec)) return false;
  if (GetDefaultRenderer()) GetDefaultRenderer()->RemoveActor(m_selectedActor);
  doc->UnloadModel(view3d::VersionModelPath(m_strModelPath, m_nVersion), true);
  CVTKModel* model = doc->LoadModel(path);
  if (!model) {
    // Back to what was shown.
    if (CVTKModel* again = doc->LoadModel(view3d::VersionModelPath(m_strModelPath, m_nVersion)))
      SetPoints(again->GetPolyData());
    return false;
  }
  // Raised or lowered only after the load has succeeded; until then the old number is what the
  // fallback above uses to bring the earlier model back.
  m_nVersion = version;
  SetPoints(model->GetPolyData());
  doc->UpdateStatusText();
  Interactor->Render();
  return true;
}

// ---------------------------------------------------------------- the tool

CVTKHighlightSelectionPoints::CVTKHighlightSelectionPoints(vtkPolyData* data, const std::string& modelPath,
                                                           int mode, CPixoltView* view)
    : m_selection(vtkSmartPointer<CVTKInteractorStyleHighlightSelection>::New()),
      m_pPolyData(data),
      m_pRenderWindow(view ? view->GetRenderWindow() : nullptr),
      m_pView(view) {
  m_selection->SetMode(mode);
  m_selection->SetModelPath(modelPath);
  // DeleteSelection and ShowVersion reach the document through this pointer and do nothing without
  // it.
  m_selection->m_pView = view;
}

CVTKHighlightSelectionPoints::~CVTKHighlightSelectionPoints() = default;

// Blocks its caller while the user works, yet keeps the application responsive by processing
// events itself. Returns 0 without touching the interactor when the data, window, view or scene is
// absent, and 1 once the tool has run, whether or not anything was removed.
int CVTKHighlightSelectionPoints::Run() {
  if (!m_pPolyData || !m_pRenderWindow || !m_pView || !m_pView->GetScene()) return 0;
  vtkRenderWindowInteractor* interactor = m_pView->GetInteractor();
  // Smart pointers keep the previous style and picker alive while the interactor holds the
  // replacements.
  vtkSmartPointer<vtkInteractorObserver> previousStyle = interactor->GetInteractorStyle();
  vtkSmartPointer<vtkAbstractPicker> previousPicker = interactor->GetPicker();
  // The release handler reads its frustum from an area picker; with another kind the cast there
  // gives null and rectangles select nothing.
  interactor->SetPicker(vtkSmartPointer<vtkAreaPicker>::New());
  // The scene's renderer, not the axes marker's in the corner.
  m_selection->SetDefaultRenderer(m_pView->GetScene()->GetRenderer());
  m_pView->Render();
  m_selection->SetPoints(m_pPolyData);
  interactor->SetInteractorStyle(m_selection);
  // Sleeps until events arrive instead of spinning. Besides Escape, losing the document or hiding
  // the view also ends the loop, so it cannot wait for a key that the view will no longer receive.
  while (!m_selection->IsDone() && m_pView->GetDocument() && m_pView->isVisible())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  // The view's own interaction again.
  interactor->SetInteractorStyle(previousStyle);
  interactor->SetPicker(previousPicker);
  // Events handled in the loop may have taken the scene away, so it is checked again. The
  // highlight is removed here too, because the loop can end without Escape having done it.
  if (m_pView->GetScene()) {
    m_pView->GetScene()->GetRenderer()->RemoveActor(m_selection->m_selectedActor);
    m_pView->Render();
  }
  return 1;
}

}  // namespace pixolt

/*
 * Draws a distance measurement in a renderer: one polyline through the points, a sphere on each
 * and a line of text. CMeasurement keeps the points and the VTK objects made from them; AddPoint
 * appends a point, rebuilds the polyline and rewrites the text through MeasureReadout. Start and
 * the destructor both go through Stop, which takes out of the renderer what was added, so a new
 * measurement begins empty. The renderer must not be null when Start or AddPoint is called.
 */
#include "view3d/measurement.h"

#include <cstdio>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTextActor.h>
#include <vtkTextProperty.h>

namespace pixolt {

namespace view3d {

namespace {
constexpr const char* kReadoutStart = "DISTANCE (shift + click to add point): ";
}

// Points at x = 0, 2 and 5 on one axis have segments 2 and 3, so the text ends in last 3.000 and
// total 5.000. The early return also keeps size() - 2 in range.
std::string MeasureReadout(const std::vector<geometry::Point3>& points) {
  if (points.size() < 2) return kReadoutStart;
  double total = 0.0;
  for (std::size_t k = 1; k < points.size(); ++k) total += (points[k] - points[k - 1]).norm();
  const double last = (points.back() - points[points.size() - 2]).norm();
  char text[160];
  std::snprintf(text, sizeof text, "%s last  %.3lf - total  %.3lf", kReadoutStart, last, total);
  return text;
}

vtkSmartPointer<vtkTextActor> MakePromptText(const std::string& text) {
  auto actor = vtkSmartPointer<vtkTextActor>::New();
  actor->SetInput(text.c_str());
  actor->SetDisplayPosition(5, 5);
  actor->GetTextProperty()->SetFontSize(16);
  actor->GetTextProperty()->SetColor(1.0, 0.8, 0.2);
  return actor;
}

CMeasurement::CMeasurement(vtkRenderer* renderer) : m_pRenderer(renderer) {}

// The renderer is shared and may live on, so the actors have to leave it here or they would stay
// in the scene.
CMeasurement::~CMeasurement() {
  Stop();
}

// Actors are removed from the renderer before the pointers are dropped, as removal needs them. The
// read-out stays; Stop removes it.
void CMeasurement::Clear() {
  if (m_measureActor) m_pRenderer->RemoveActor(m_measureActor);
  for (const auto& marker : m_arrMeasureActors) m_pRenderer->RemoveActor(marker);
  m_measureActor = nullptr;
  m_measureMapper = nullptr;
  m_measurePolyData = nullptr;
  m_arrMeasureSpheres.clear();
  m_arrMeasureMappers.clear();
  m_arrMeasureActors.clear();
  m_arrMeasurePoints.clear();
}

void CMeasurement::Start() {
  Stop();
  m_measureText = MakePromptText(kReadoutStart);
  m_pRenderer->AddActor2D(m_measureText);
}

void CMeasurement::Stop() {
  Clear();
  if (m_measureText) m_pRenderer->RemoveActor2D(m_measureText);
  m_measureText = nullptr;
}

void CMeasurement::AddPoint(const geometry::Point3& point, double markerScale) {
  m_arrMeasurePoints.push_back(point);
  const auto n = static_cast<vtkIdType>(m_arrMeasurePoints.size());
  if (n < 2 && m_measureActor) {
    m_pRenderer->RemoveActor(m_measureActor);
    m_measureActor = nullptr;
    m_measureMapper = nullptr;
  }
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  auto line = vtkSmartPointer<vtkCellArray>::New();
  // The cell is announced with n points, so exactly n InsertCellPoint calls must follow. Three
  // points give one line cell 0-1-2 and three vertex cells.
  line->InsertNextCell(n);
  for (vtkIdType k = 0; k < n; ++k) {
    points->InsertNextPoint(m_arrMeasurePoints[static_cast<std::size_t>(k)].data());
    verts->InsertNextCell(1, &k);
    line->InsertCellPoint(k);
  }
  m_measurePolyData = vtkSmartPointer<vtkPolyData>::New();
  m_measurePolyData->SetPoints(points);
  m_measurePolyData->SetVerts(verts);
  m_measurePolyData->SetLines(line);
  // Mapper and actor are reused from point to point; handing the mapper new data is enough, and
  // the actor is added to the renderer once.
  if (!m_measureMapper) m_measureMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  m_measureMapper->SetInputData(m_measurePolyData);
  m_measureMapper->Update();
  if (!m_measureActor) {
    m_measureActor = vtkSmartPointer<vtkActor>::New();
    m_measureActor->SetMapper(m_measureMapper);
    m_measureActor->GetProperty()->SetRepresentationToWireframe();
    m_measureActor->GetProperty()->SetLineWidth(2);
    m_measureActor->GetProperty()->SetColor(1, 1, 0);
    m_pRenderer->AddActor(m_measureActor);
  }

  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetThetaResolution(16);
  sphere->SetPhiResolution(16);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(sphere->GetOutputPort());
  auto marker = vtkSmartPointer<vtkActor>::New();
  marker->SetMapper(mapper);
  marker->SetPosition(point.x(), point.y(), point.z());
  // A sphere source has radius 0.5 about the origin by default, so its diameter is 1 and the scale
  // equals the marker's diameter.
  marker->SetScale(markerScale, markerScale, markerScale);
  marker->GetProperty()->SetRepresentationToSurface();
  marker->GetProperty()->SetColor(1, 0, 0);
  marker->GetProperty()->SetOpacity(0.7);
  m_arrMeasureSpheres.push_back(sphere);
  m_arrMeasureMappers.push_back(mapper);
  m_arrMeasureActors.push_back(marker);
  m_pRenderer->AddActor(marker);

  // Without a read-out, before Start or after Stop, the point is still drawn.
  if (m_measureText) m_measureText->SetInput(MeasureReadout(m_arrMeasurePoints).c_str());
}

// Changes the markers present now; a later AddPoint brings its own scale.
void CMeasurement::SetMarkerScale(double markerScale) {
  for (const auto& marker : m_arrMeasureActors) marker->SetScale(markerScale, markerScale, markerScale);
}

}  // namespace view3d

}  // namespace pixolt

#pragma once
// The distance-measuring tool's drawing: a yellow polyline through the measured points, a red
// marker on each, and the read-out of the last segment and the whole length. Distances are in
// scene units, which differ from project coordinates by a translation only.

#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "geometry/math_types.h"

class vtkActor;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkRenderer;
class vtkSphereSource;
class vtkTextActor;

namespace pixolt {

namespace view3d {

// "DISTANCE (shift + click to add point): " for fewer than two points, else that text with
// " last  %.3lf - total  %.3lf" for the last segment and the sum of all segments.
std::string MeasureReadout(const std::vector<geometry::Point3>& points);

class CMeasurement {
 public:
  explicit CMeasurement(vtkRenderer* renderer);
  ~CMeasurement();
  CMeasurement(const CMeasurement&) = delete;
  CMeasurement& operator=(const CMeasurement&) = delete;

  // An empty measurement with its read-out in the lower-left corner.
  void Start();
  // Removes the polyline, the markers and the read-out.
  void Stop();
  // Appends a point; `markerScale` is the marker's diameter in scene units.
  void AddPoint(const geometry::Point3& point, double markerScale);
  // Gives every marker the diameter (the view keeps them at a constant size on the screen).
  void SetMarkerScale(double markerScale);

  const std::vector<geometry::Point3>& GetPoints() const { return m_arrMeasurePoints; }
  vtkTextActor* GetText() const { return m_measureText; }
  vtkActor* GetPolylineActor() const { return m_measureActor; }
  const std::vector<vtkSmartPointer<vtkActor>>& GetMarkers() const { return m_arrMeasureActors; }

 private:
  void Clear();

  vtkSmartPointer<vtkRenderer> m_pRenderer;  // kept: the view may outlive its scene
  std::vector<geometry::Point3> m_arrMeasurePoints;
  vtkSmartPointer<vtkPolyData> m_measurePolyData;
  vtkSmartPointer<vtkPolyDataMapper> m_measureMapper;
  vtkSmartPointer<vtkActor> m_measureActor;
  std::vector<vtkSmartPointer<vtkSphereSource>> m_arrMeasureSpheres;
  std::vector<vtkSmartPointer<vtkPolyDataMapper>> m_arrMeasureMappers;
  std::vector<vtkSmartPointer<vtkActor>> m_arrMeasureActors;
  vtkSmartPointer<vtkTextActor> m_measureText;
};

// A text actor in the style of the tools' prompts: display position (5, 5), size 16, colour
// (1, 0.8, 0.2).
vtkSmartPointer<vtkTextActor> MakePromptText(const std::string& text);

}  // namespace view3d

}  // namespace pixolt

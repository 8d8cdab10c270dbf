#include "view3d/point_removal.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPlanes.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/vtp_io.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace view3d {

namespace {

struct Plane {
  double n[3];
  double d;  // n . x + d > 0 outside
};

std::vector<Plane> PlanesOf(vtkPlanes* planes) {
  std::vector<Plane> out;
  if (!planes || !planes->GetNormals() || !planes->GetPoints()) return out;
  for (int i = 0; i < planes->GetNumberOfPlanes(); ++i) {
    double n[3], o[3];
    planes->GetNormals()->GetTuple(i, n);
    planes->GetPoints()->GetPoint(i, o);
    out.push_back({{n[0], n[1], n[2]}, -(n[0] * o[0] + n[1] * o[1] + n[2] * o[2])});
  }
  return out;
}

// One pass over the raw coordinates: a virtual call per point would dominate on large clouds.
bool Inside(double x, double y, double z, const std::vector<Plane>& planes) {
  for (const Plane& p : planes)
    if (p.n[0] * x + p.n[1] * y + p.n[2] * z + p.d > 0.0) return false;
  return true;
}

template <typename T>
void CollectInside(const T* xyz, vtkIdType n, const std::vector<Plane>& planes, std::vector<vtkIdType>& out) {
  for (vtkIdType i = 0; i < n; ++i)
    if (Inside(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], planes)) out.push_back(i);
}

vtkDataArray* RgbOf(vtkPolyData* data) {
  vtkDataArray* rgb = data && data->GetPointData() ? data->GetPointData()->GetArray("RGB") : nullptr;
  return rgb && rgb->GetNumberOfComponents() == 3 && rgb->GetNumberOfTuples() == data->GetNumberOfPoints()
             ? rgb
             : nullptr;
}

int Byte(double v) {
  return static_cast<int>(v) & 0xFF;
}

}  // namespace

std::vector<vtkIdType> PointsInPlanes(vtkPolyData* data, vtkPlanes* planes) {
  std::vector<vtkIdType> out;
  const std::vector<Plane> list = PlanesOf(planes);
  if (!data || !data->GetPoints() || list.empty()) return out;
  vtkDataArray* coords = data->GetPoints()->GetData();
  const vtkIdType n = data->GetNumberOfPoints();
  if (auto* f = vtkFloatArray::FastDownCast(coords)) {
    CollectInside(f->GetPointer(0), n, list, out);
  } else if (auto* d = vtkDoubleArray::FastDownCast(coords)) {
    CollectInside(d->GetPointer(0), n, list, out);
  } else {
    for (vtkIdType i = 0; i < n; ++i) {
      double x[3];
      data->GetPoint(i, x);
      if (Inside(x[0], x[1], x[2], list)) out.push_back(i);
    }
  }
  return out;
}

std::vector<vtkIdType> PointsInBox(vtkPolyData* data, const std::array<double, 6>& box) {
  auto planes = vtkSmartPointer<vtkPlanes>::New();
  planes->SetBounds(box[0], box[3], box[1], box[4], box[2], box[5]);
  return PointsInPlanes(data, planes);
}

namespace {

// Crossing-number test.
bool InPolygon(double x, double y, const std::vector<std::array<double, 2>>& polygon) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const auto& a = polygon[i];
    const auto& b = polygon[j];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside;
}

template <typename T>
void CollectInPolygon(const T* xyz, vtkIdType n, const std::array<double, 16>& m,
                      const std::vector<std::array<double, 2>>& polygon, const std::array<double, 4>& box,
                      std::vector<vtkIdType>& out) {
  for (vtkIdType i = 0; i < n; ++i) {
    const double x = xyz[3 * i], y = xyz[3 * i + 1], z = xyz[3 * i + 2];
    const double w = m[12] * x + m[13] * y + m[14] * z + m[15];
    if (!(w > 0.0)) continue;
    const double vx = (m[0] * x + m[1] * y + m[2] * z + m[3]) / w;
    const double vy = (m[4] * x + m[5] * y + m[6] * z + m[7]) / w;
    const double vz = (m[8] * x + m[9] * y + m[10] * z + m[11]) / w;
    if (vz < -1.0 || vz > 1.0 || vx < box[0] || vx > box[2] || vy < box[1] || vy > box[3]) continue;
    if (InPolygon(vx, vy, polygon)) out.push_back(i);
  }
}

}  // namespace

std::vector<vtkIdType> PointsInPolygon(vtkPolyData* data, const std::array<double, 16>& worldToView,
                                       const std::vector<std::array<double, 2>>& polygon) {
  std::vector<vtkIdType> out;
  if (!data || !data->GetPoints() || polygon.size() < 3) return out;
  std::array<double, 4> box = {polygon[0][0], polygon[0][1], polygon[0][0], polygon[0][1]};
  for (const auto& p : polygon) {
    box[0] = std::min(box[0], p[0]);
    box[1] = std::min(box[1], p[1]);
    box[2] = std::max(box[2], p[0]);
    box[3] = std::max(box[3], p[1]);
  }
  vtkDataArray* coords = data->GetPoints()->GetData();
  const vtkIdType n = data->GetNumberOfPoints();
  if (auto* f = vtkFloatArray::FastDownCast(coords)) {
    CollectInPolygon(f->GetPointer(0), n, worldToView, polygon, box, out);
  } else if (auto* d = vtkDoubleArray::FastDownCast(coords)) {
    CollectInPolygon(d->GetPointer(0), n, worldToView, polygon, box, out);
  } else {
    for (vtkIdType i = 0; i < n; ++i) {
      double x[3];
      data->GetPoint(i, x);
      std::vector<vtkIdType> one;
      CollectInPolygon(x, 1, worldToView, polygon, box, one);
      if (!one.empty()) out.push_back(i);
    }
  }
  return out;
}

std::vector<SelectedPoint> DescribeSelection(vtkPolyData* data, const std::vector<vtkIdType>& ids) {
  std::vector<SelectedPoint> out;
  vtkDataArray* rgb = RgbOf(data);
  if (!rgb) return out;
  const vtkIdType n = data->GetNumberOfPoints();
  out.reserve(ids.size());
  for (vtkIdType id : ids) {
    if (id < 0 || id >= n) return {};
    SelectedPoint p;
    p.id = id;
    data->GetPoint(id, p.xyz.data());
    for (int c = 0; c < 3; ++c) p.rgb[static_cast<std::size_t>(c)] = Byte(rgb->GetComponent(id, c));
    out.push_back(p);
  }
  return out;
}

vtkSmartPointer<vtkPolyData> SelectionPolyData(vtkPolyData* data, const std::vector<vtkIdType>& ids) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  const auto n = static_cast<vtkIdType>(ids.size());
  if (data && data->GetPoints()) {
    points->SetDataType(data->GetPoints()->GetDataType());
    points->SetNumberOfPoints(n);
    vtkDataArray* from = data->GetPoints()->GetData();
    vtkDataArray* to = points->GetData();
    auto* fromFloat = vtkFloatArray::FastDownCast(from);
    auto* toFloat = vtkFloatArray::FastDownCast(to);
    for (vtkIdType k = 0; k < n; ++k) {
      const vtkIdType i = ids[static_cast<std::size_t>(k)];
      if (fromFloat && toFloat) {
        const float* src = fromFloat->GetPointer(3 * i);
        float* dst = toFloat->GetPointer(3 * k);
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      } else {
        to->SetTuple(k, i, from);
      }
    }
    // One vertex per point, given as arrays at once rather than cell by cell.
    auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
    offsets->SetNumberOfValues(n + 1);
    auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
    connectivity->SetNumberOfValues(n);
    for (vtkIdType k = 0; k < n; ++k) {
      offsets->SetValue(k, k);
      connectivity->SetValue(k, k);
    }
    offsets->SetValue(n, n);
    verts->SetData(offsets, connectivity);
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(points);
  out->SetVerts(verts);
  return out;
}

std::string CheckSelectionBelongs(vtkPolyData* data, const std::vector<SelectedPoint>& selection) {
  vtkDataArray* rgb = RgbOf(data);
  if (!rgb) return "The model has no point colours.";
  const vtkIdType n = data->GetNumberOfPoints();
  for (const SelectedPoint& p : selection) {
    const std::string which =
        "The selection belongs to another model or version: point " + std::to_string(p.id);
    if (p.id < 0 || p.id >= n) return which + " is not in this model (" + std::to_string(n) + " points).";
    double x[3];
    data->GetPoint(static_cast<vtkIdType>(p.id), x);
    for (int c = 0; c < 3; ++c) {
      const auto k = static_cast<std::size_t>(c);
      // The file keeps six decimals.
      if (std::fabs(x[c] - p.xyz[k]) > 1e-6 + 1e-12 * std::fabs(x[c]) ||
          Byte(rgb->GetComponent(static_cast<vtkIdType>(p.id), c)) != p.rgb[k])
        return which + " differs from this model's point.";
    }
  }
  return "";
}

vtkSmartPointer<vtkPolyData> WithoutPoints(vtkPolyData* data, const std::vector<SelectedPoint>& selection) {
  vtkDataArray* rgb = RgbOf(data);
  if (!rgb) return nullptr;
  const vtkIdType n = data->GetNumberOfPoints();
  std::vector<char> removed(static_cast<std::size_t>(n), 0);
  for (const SelectedPoint& p : selection)
    if (p.id >= 0 && p.id < n) removed[static_cast<std::size_t>(p.id)] = 1;
  const auto kept = static_cast<vtkIdType>(std::count(removed.begin(), removed.end(), 0));
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataType(data->GetPoints()->GetDataType());
  points->SetNumberOfPoints(kept);
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(kept);
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  verts->AllocateExact(kept, kept);
  vtkIdType k = 0;
  for (vtkIdType i = 0; i < n; ++i) {
    if (removed[static_cast<std::size_t>(i)]) continue;
    points->SetPoint(k, data->GetPoint(i));
    for (int c = 0; c < 3; ++c)
      colours->SetValue(3 * k + c, static_cast<unsigned char>(Byte(rgb->GetComponent(i, c))));
    verts->InsertNextCell(1, &k);
    ++k;
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(points);
  out->SetVerts(verts);
  out->GetPointData()->SetScalars(colours);
  return out;
}

CleanResult RemoveSelection(const std::string& modelPath, int version, vtkPolyData* current,
                            const std::vector<SelectedPoint>& selection) {
  CleanResult result;
  if (selection.empty()) {
    result.message = "Nothing is selected.";
    return result;
  }
  if (!current || !RgbOf(current)) {
    result.status = CleanStatus::NoModel;
    result.message = "The model to clean is not loaded or has no point colours.";
    return result;
  }
  result.message = CheckSelectionBelongs(current, selection);
  if (!result.message.empty()) {
    result.status = CleanStatus::ForeignSelection;
    return result;
  }
  vtkSmartPointer<vtkPolyData> cleaned = WithoutPoints(current, selection);
  const std::string path = VersionModelPath(modelPath, version + 1);
  if (!cleaned || !geometry::WriteVtpPolyData(cleaned, path)) {
    result.status = CleanStatus::WriteFailed;
    result.message = support::WriteFailureText(path);
    return result;
  }
  result.status = CleanStatus::Removed;
  result.kept = cleaned->GetNumberOfPoints();
  result.removed = current->GetNumberOfPoints() - result.kept;
  result.newModelPath = path;
  result.message.clear();
  return result;
}

int LatestVersion(const std::string& modelPath) {
  int version = 0;
  std::error_code ec;
  while (std::filesystem::is_regular_file(VersionModelPath(modelPath, version + 1), ec)) ++version;
  return version;
}

}  // namespace view3d

}  // namespace pixolt

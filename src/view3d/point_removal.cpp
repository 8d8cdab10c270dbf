/*
 * Finds the points of a cloud that lie in a set of planes, a box or a drawn polygon, and writes a
 * new version of the model without them. The search functions return point indices in rising
 * order; DescribeSelection adds position and colour to them, and SelectionPolyData turns them into
 * a highlight. RemoveSelection first checks each selected point against the current data, then
 * copies the remaining points and writes them under the next version number. The input cloud is
 * only read throughout. Indices mean something only for the version they were taken from, because
 * a removal renumbers the points behind the gaps.
 */
#include "view3d/point_removal.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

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
#include "support/parallel_for.h"

namespace pixolt {

namespace view3d {

namespace {

struct Plane {
  double n[3];
  double d;  // n . x + d > 0 outside
};

// Turns each normal and origin into n . x + d with d = -(n . origin), so that a test costs three
// products and no VTK call. Normal (1, 0, 0) through (5, 0, 0) gives d = -5: x = 7 yields 2 and is
// outside, x = 5 yields 0 and is still inside. Missing planes, normals or origins give an empty
// list.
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

// One pass over every point of a large cloud is the slow step of a selection: ranges of at least
// 65536 points, one per core.
template <typename Body>
std::size_t InParallel(vtkIdType n, const Body& body) {
  return support::ParallelRanges<vtkIdType>(n, vtkIdType{1} << 16, body);
}

// Indices i in [0, n) with keep(i), in index order. keep must only read.
template <typename Keep>
std::vector<vtkIdType> CollectParallel(vtkIdType n, const Keep& keep) {
  // Each part appends to its own vector, so the threads need no lock. hardware_concurrency may
  // return 0 when the count is unknown, hence at least one slot. A part number must stay below
  // this size.
  std::vector<std::vector<vtkIdType>> found(std::max(1u, std::thread::hardware_concurrency()));
  const std::size_t parts = InParallel(n, [&](std::size_t part, vtkIdType begin, vtkIdType end) {
    for (vtkIdType i = begin; i < end; ++i)
      if (keep(i)) found[part].push_back(i);
  });
  std::size_t total = 0;
  for (std::size_t part = 0; part < parts; ++part) total += found[part].size();
  std::vector<vtkIdType> out;
  out.reserve(total);
  // Joining the parts in part order is what keeps the indices in rising order, whichever thread
  // finishes first.
  for (std::size_t part = 0; part < parts; ++part)
    out.insert(out.end(), found[part].begin(), found[part].end());
  return out;
}

// Gate for everything that needs colours: the tuple count must equal the point count, so that one
// index is valid for both the position and the colour. Null data gives null, which spares the
// callers a check of their own.
vtkDataArray* RgbOf(vtkPolyData* data) {
  vtkDataArray* rgb = data && data->GetPointData() ? data->GetPointData()->GetArray("RGB") : nullptr;
  return rgb && rgb->GetNumberOfComponents() == 3 && rgb->GetNumberOfTuples() == data->GetNumberOfPoints()
             ? rgb
             : nullptr;
}

// Keeps the low eight bits after cutting off the fraction: 254.9 gives 254 and 300 gives 44.
// Comparison and copying both go through here, so they see the same value.
int Byte(double v) {
  return static_cast<int>(v) & 0xFF;
}

}  // namespace

std::vector<vtkIdType> PointsInPlanes(vtkPolyData* data, vtkPlanes* planes) {
  std::vector<vtkIdType> out;
  const std::vector<Plane> list = PlanesOf(planes);
  // An empty plane list has to stop here, since Inside finds no plane to fail and would accept
  // every point.
  if (!data || !data->GetPoints() || list.empty()) return out;
  vtkDataArray* coords = data->GetPoints()->GetData();
  const vtkIdType n = data->GetNumberOfPoints();
  // The generic lambda serves float and double clouds alike: it reads the packed x, y, z triples
  // through a raw pointer, and Inside calculates in double either way.
  auto inside = [&list](const auto* xyz) {
    return [xyz, &list](vtkIdType i) { return Inside(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], list); };
  };
  if (auto* f = vtkFloatArray::FastDownCast(coords)) {
    out = CollectParallel(n, inside(f->GetPointer(0)));
  } else if (auto* d = vtkDoubleArray::FastDownCast(coords)) {
    out = CollectParallel(n, inside(d->GetPointer(0)));
  } else {
    // Coordinates of another storage type go through GetPoint, one by one and on this thread only.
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
  // SetBounds wants minimum and maximum axis by axis, while the box holds all minima first, hence
  // the order 0, 3, 1, 4, 2, 5.
  planes->SetBounds(box[0], box[3], box[1], box[4], box[2], box[5]);
  return PointsInPlanes(data, planes);
}

namespace {

// Crossing-number test of a polygon whose edges are sorted into horizontal bands: a point meets
// only the edges of its band, so a hand-drawn outline of hundreds of vertices costs little more
// than a rectangle. The result is that of testing every edge (an edge can change the count at y
// only when its y range holds y, and then it lies in y's band).
class PolygonTest {
 public:
  // Needs at least one vertex; PointsInPolygon ensures three finite ones. The box and the band
  // scale must be set before the edges are sorted in, because Band reads both.
  explicit PolygonTest(const std::vector<std::array<double, 2>>& polygon) {
    m_box = {polygon[0][0], polygon[0][1], polygon[0][0], polygon[0][1]};
    for (const auto& p : polygon) {
      m_box[0] = std::min(m_box[0], p[0]);
      m_box[1] = std::min(m_box[1], p[1]);
      m_box[2] = std::max(m_box[2], p[0]);
      m_box[3] = std::max(m_box[3], p[1]);
    }
    // One band per vertex, at most 1024. With 4 vertices and y from 0 to 8 there are 4 bands at
    // 0.5 per unit, so an edge from y = 1 to y = 5 is stored in bands 0, 1 and 2.
    const std::size_t bands = std::min<std::size_t>(polygon.size(), 1024);
    m_bandsPerUnit = m_box[3] > m_box[1] ? static_cast<double>(bands) / (m_box[3] - m_box[1]) : 0.0;
    m_bands.resize(bands);
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
      const double low = std::min(polygon[i][1], polygon[j][1]);
      const double high = std::max(polygon[i][1], polygon[j][1]);
      for (std::size_t b = Band(low); b <= Band(high); ++b)
        m_bands[b].push_back({polygon[i][0], polygon[i][1], polygon[j][0], polygon[j][1]});
    }
  }

  bool Inside(double x, double y) const {
    // Written so that a NaN fails too.
    if (!(x >= m_box[0] && x <= m_box[2] && y >= m_box[1] && y <= m_box[3])) return false;
    // Each edge crossed to the right of the point flips the result, so an odd count means inside.
    // The first condition holds only when the ends lie on different sides of y, which excludes
    // horizontal edges and with them a division by zero. Comparing both ends with > lets a vertex
    // exactly at y count consistently for its two edges.
    bool inside = false;
    for (const Edge& e : m_bands[Band(y)])
      if ((e.ay > y) != (e.by > y) && x < (e.bx - e.ax) * (y - e.ay) / (e.by - e.ay) + e.ax) inside = !inside;
    return inside;
  }

 private:
  // The same formula places edges and looks up points, which guarantees that a point finds the
  // edges of its height. The topmost y would fall one past the end (8 * 0.5 = 4 with 4 bands) and
  // is clamped to the last band.
  std::size_t Band(double y) const {
    const double band = std::floor((y - m_box[1]) * m_bandsPerUnit);
    return band <= 0.0 ? 0 : std::min(static_cast<std::size_t>(band), m_bands.size() - 1);
  }

  struct Edge {
    double ax, ay, bx, by;
  };

  std::array<double, 4> m_box{};  // xmin, ymin, xmax, ymax
  // Stays 0 for a polygon without height, which puts everything into band 0.
  double m_bandsPerUnit = 0.0;
  // An edge is stored in each band its y range touches, so a lookup reads just one band.
  std::vector<std::vector<Edge>> m_bands;
};

// Multiplies the point by the row-major matrix and divides by w before testing depth and outline.
bool InViewPolygon(double x, double y, double z, const std::array<double, 16>& m,
                   const PolygonTest& polygon) {
  const double w = m[12] * x + m[13] * y + m[14] * z + m[15];
  // With a perspective matrix, a point behind the camera has w below 0, and the division would
  // mirror it into the view. The negated form also rejects NaN.
  if (!(w > 0.0)) return false;
  const double vz = (m[8] * x + m[9] * y + m[10] * z + m[11]) / w;
  if (vz < -1.0 || vz > 1.0) return false;
  return polygon.Inside((m[0] * x + m[1] * y + m[2] * z + m[3]) / w,
                        (m[4] * x + m[5] * y + m[6] * z + m[7]) / w);
}

}  // namespace

std::vector<vtkIdType> PointsInPolygon(vtkPolyData* data, const std::array<double, 16>& worldToView,
                                       const std::vector<std::array<double, 2>>& polygon) {
  if (!data || !data->GetPoints() || polygon.size() < 3) return {};
  // One infinite or NaN vertex would spoil the bounding box and the band scale, so the whole
  // polygon is refused and nothing is selected.
  for (const auto& p : polygon)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return {};
  const PolygonTest test(polygon);
  vtkDataArray* coords = data->GetPoints()->GetData();
  const vtkIdType n = data->GetNumberOfPoints();
  auto inside = [&worldToView, &test](const auto* xyz) {
    return [xyz, &worldToView, &test](vtkIdType i) {
      return InViewPolygon(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], worldToView, test);
    };
  };
  if (auto* f = vtkFloatArray::FastDownCast(coords)) return CollectParallel(n, inside(f->GetPointer(0)));
  if (auto* d = vtkDoubleArray::FastDownCast(coords)) return CollectParallel(n, inside(d->GetPointer(0)));
  std::vector<vtkIdType> out;
  for (vtkIdType i = 0; i < n; ++i) {
    double x[3];
    data->GetPoint(i, x);
    if (InViewPolygon(x[0], x[1], x[2], worldToView, test)) out.push_back(i);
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
    // One bad index discards the whole description, so callers never get a partial selection.
    if (id < 0 || id >= n) return {};
    SelectedPoint p;
    p.id = id;
    data->GetPoint(id, p.xyz.data());
    for (int c = 0; c < 3; ++c) p.rgb[static_cast<std::size_t>(c)] = Byte(rgb->GetComponent(id, c));
    out.push_back(p);
  }
  return out;
}

// The ids must be valid indices of data, as they are used directly to read coordinates. Null data
// gives an empty but usable result.
vtkSmartPointer<vtkPolyData> SelectionPolyData(vtkPolyData* data, const std::vector<vtkIdType>& ids) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  const auto n = static_cast<vtkIdType>(ids.size());
  if (data && data->GetPoints()) {
    // Taking over the storage type keeps double coordinates exact, so the highlight lies precisely
    // on the original points.
    points->SetDataType(data->GetPoints()->GetDataType());
    points->SetNumberOfPoints(n);
    vtkDataArray* from = data->GetPoints()->GetData();
    vtkDataArray* to = points->GetData();
    auto* fromFloat = vtkFloatArray::FastDownCast(from);
    auto* toFloat = vtkFloatArray::FastDownCast(to);
    if (fromFloat && toFloat) {
      // Threads write separate ranges of k, and the target was sized beforehand, so nothing is
      // reallocated while they run.
      InParallel(n, [&](std::size_t, vtkIdType begin, vtkIdType end) {
        const float* src = fromFloat->GetPointer(0);
        float* dst = toFloat->GetPointer(0);
        for (vtkIdType k = begin; k < end; ++k) {
          const vtkIdType i = ids[static_cast<std::size_t>(k)];
          dst[3 * k] = src[3 * i];
          dst[3 * k + 1] = src[3 * i + 1];
          dst[3 * k + 2] = src[3 * i + 2];
        }
      });
    } else {
      for (vtkIdType k = 0; k < n; ++k) to->SetTuple(k, ids[static_cast<std::size_t>(k)], from);
    }
    // One vertex per point, given as arrays at once rather than cell by cell.
    auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
    // Cell k spans offset[k] to offset[k + 1], so n cells need n + 1 offsets. For 3 points the
    // offsets are 0, 1, 2, 3 and the connectivity is 0, 1, 2; the closing n is set after the
    // parallel loop.
    offsets->SetNumberOfValues(n + 1);
    auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
    connectivity->SetNumberOfValues(n);
    vtkIdType* offset = offsets->GetPointer(0);
    vtkIdType* connection = connectivity->GetPointer(0);
    InParallel(n, [&](std::size_t, vtkIdType begin, vtkIdType end) {
      for (vtkIdType k = begin; k < end; ++k) offset[k] = connection[k] = k;
    });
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
    // The relative part of the tolerance allows for large coordinates: at x = 4000000 it adds
    // 0.000004 to the fixed 0.000001. Colours must match exactly.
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
  // One flag per point makes repeated ids harmless and keeps the cost independent of the
  // selection's order. With 5 points and ids 1, 3, 3, three points are kept: old 0, 2, 4 become
  // new 0, 1, 2.
  std::vector<char> removed(static_cast<std::size_t>(n), 0);
  for (const SelectedPoint& p : selection)
    if (p.id >= 0 && p.id < n) removed[static_cast<std::size_t>(p.id)] = 1;
  // Counting before copying lets the arrays be allocated at their final size.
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
  // Index of the next kept point in the output; it advances only when a point is copied, so
  // position, colour and vertex cell share it.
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

// The checks run from cheap to costly, and all of them come before the new file is written. Each
// failure returns its own status with a message for the user, leaving the path empty and the
// counts at 0.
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
  // An empty text means the selection fits; otherwise the text itself becomes the message.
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
  // Taken from the point counts rather than the selection's length, so an id listed twice counts
  // once.
  result.removed = current->GetNumberOfPoints() - result.kept;
  result.newModelPath = path;
  result.message.clear();
  return result;
}

// Counts up until the first version file that is missing: with versions 1, 2 and 4 present the
// answer is 2. A file system error ends the count in the same way, since the call then returns
// false instead of throwing.
int LatestVersion(const std::string& modelPath) {
  int version = 0;
  std::error_code ec;
  while (std::filesystem::is_regular_file(VersionModelPath(modelPath, version + 1), ec)) ++version;
  return version;
}

}  // namespace view3d

}  // namespace pixolt

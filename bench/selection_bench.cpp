// Clean tool figures on a large cloud (default 5 million points): the time from releasing a
// rubber-band rectangle or a polygon to the highlighted selection being ready (the points in the
// view frustum or the polygon, the highlight data: the feedback the user waits for) and then the
// selection file's content, which the tool writes after the highlight is shown; and the time to
// write the next version without them. One line per figure; the machine's load is not controlled.
//
// usage: selection_bench [POINTS]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPlanes.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include "view3d/point_removal.h"

using namespace pixolt;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const vtkIdType n = argc > 1 ? std::atoll(argv[1]) : 5000000;
  // A terrain-like cloud of 100 x 100 m, stored as the dense stage stores it (float, "RGB").
  std::mt19937 random(7);
  std::uniform_real_distribution<float> u(0.0f, 100.0f);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(n);
  auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
  rgb->SetName("RGB");
  rgb->SetNumberOfComponents(3);
  rgb->SetNumberOfTuples(n);
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  verts->AllocateExact(n, n);
  for (vtkIdType i = 0; i < n; ++i) {
    const float x = u(random), y = u(random);
    points->SetPoint(i, x, y, 2.0f * std::sin(0.1f * x) + std::cos(0.07f * y));
    for (int c = 0; c < 3; ++c) rgb->SetValue(3 * i + c, static_cast<unsigned char>(i * (c + 3)));
    verts->InsertNextCell(1, &i);
  }
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(points);
  cloud->SetVerts(verts);
  cloud->GetPointData()->AddArray(rgb);
  std::printf("points %lld\n", static_cast<long long>(n));

  // A view from above over the whole cloud; the rectangle covers a fifth of it each way.
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  vtkCamera* camera = renderer->GetActiveCamera();
  camera->SetPosition(50, 50, 200);
  camera->SetFocalPoint(50, 50, 0);
  camera->SetViewUp(0, 1, 0);
  camera->SetClippingRange(100, 300);
  const double aspect = 1.0;
  double planes[24];
  camera->GetFrustumPlanes(aspect, planes);  // the whole view
  // Narrow it to the middle fifth: the area picker's frustum of a rectangle is the same kind.
  auto frustum = vtkSmartPointer<vtkPlanes>::New();
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetNumberOfComponents(3);
  auto origins = vtkSmartPointer<vtkPoints>::New();
  const double box[6] = {40, 60, 40, 60, -100, 100};
  for (int k = 0; k < 3; ++k) {
    const double lowNormal[3] = {k == 0 ? -1.0 : 0.0, k == 1 ? -1.0 : 0.0, k == 2 ? -1.0 : 0.0};
    const double highNormal[3] = {-lowNormal[0], -lowNormal[1], -lowNormal[2]};
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    low[k] = box[2 * k];
    high[k] = box[2 * k + 1];
    normals->InsertNextTuple(lowNormal);
    origins->InsertNextPoint(low);
    normals->InsertNextTuple(highNormal);
    origins->InsertNextPoint(high);
  }
  frustum->SetNormals(normals);
  frustum->SetPoints(origins);

  // Three rounds of one selection, timed as the tool runs it: the ids, the highlight ready to
  // draw, then the selection file's text.
  const auto timeSelection = [&](const char* name, const std::function<std::vector<vtkIdType>()>& select) {
    for (int round = 0; round < 3; ++round) {
      const auto start = Clock::now();
      const std::vector<vtkIdType> ids = select();
      const double extract = Ms(start);
      auto highlight = view3d::SelectionPolyData(cloud, ids);
      const double shown = Ms(start);
      const auto described = view3d::DescribeSelection(cloud, ids);
      const std::string text = view3d::FormatSelectionFile(described);
      std::printf(
          "%s_selected %zu\n%s_extract_ms %.1f\n%s_highlight_ready_ms %.1f\n"
          "%s_feedback_with_selection_file_ms %.1f\n",
          name, ids.size(), name, extract, name, shown, name, Ms(start));
    }
  };
  timeSelection("rectangle", [&] { return view3d::PointsInPlanes(cloud, frustum); });

  vtkMatrix4x4* m = camera->GetCompositeProjectionTransformMatrix(aspect, -1, 1);
  std::array<double, 16> worldToView{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      worldToView[static_cast<std::size_t>(r) * 4 + static_cast<std::size_t>(c)] = m->GetElement(r, c);
  // An ellipse of 40 vertices, and a wavy outline of 600 vertices as a hand drawn with a point
  // every few pixels gives: the cost of the inside test grows with the outline.
  std::vector<std::array<double, 2>> ellipse, handDrawn;
  for (int k = 0; k < 40; ++k)
    ellipse.push_back({0.3 * std::cos(k * M_PI / 20), 0.2 * std::sin(k * M_PI / 20)});
  for (int k = 0; k < 600; ++k) {
    const double t = k * M_PI / 300, r = 0.5 + 0.1 * std::sin(12 * t);
    handDrawn.push_back({r * std::cos(t), r * std::sin(t)});
  }
  timeSelection("polygon", [&] { return view3d::PointsInPolygon(cloud, worldToView, ellipse); });
  timeSelection("polygon600", [&] { return view3d::PointsInPolygon(cloud, worldToView, handDrawn); });

  const std::string model =
      (std::filesystem::temp_directory_path() / "pixolt_selection_bench_target.vtp").string();
  const std::vector<vtkIdType> ids = view3d::PointsInPlanes(cloud, frustum);
  const auto selection = view3d::DescribeSelection(cloud, ids);
  auto start = Clock::now();
  auto kept = view3d::WithoutPoints(cloud, selection);
  std::printf("removal_build_ms %.1f\n", Ms(start));
  start = Clock::now();
  const view3d::CleanResult result = view3d::RemoveSelection(model, 0, cloud, selection);
  std::printf("removal_check_build_write_ms %.1f\nremoval_kept %lld\n", Ms(start), result.kept);
  std::filesystem::remove(view3d::VersionModelPath(model, 1));
  return result.status == view3d::CleanStatus::Removed ? 0 : 1;
}

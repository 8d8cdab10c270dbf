// The bundle point cloud file and the bundle model of the 3D view, both from the result file.

#include "orientation/bundle_model.h"

#include <memory>
#include <vector>

#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/bundle_result.h"
#include "geometry/multi_image_intersection.h"
#include "geometry/vtp_io.h"
#include "platform/prompt.h"
#include "process/status_progress.h"
#include "project/pixolt_doc.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace {

// Points with their colours ("RGB", 3 unsigned bytes) and one vertex cell each.
struct ColouredPoints {
  ColouredPoints() {
    colours->SetName("RGB");
    colours->SetNumberOfComponents(3);
  }
  void Add(const geometry::Point3& position, const std::array<std::uint8_t, 3>& rgb) {
    const vtkIdType id = points->InsertNextPoint(position.data());
    colours->InsertNextTypedTuple(rgb.data());
    vertices->InsertNextCell(1, &id);
  }
  vtkSmartPointer<vtkPoints> points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkCellArray> vertices = vtkSmartPointer<vtkCellArray>::New();
  vtkSmartPointer<vtkUnsignedCharArray> colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
};

// The window stays responsive without paying for an event round per point of a large file.
constexpr int kPumpEvery = 256;

}  // namespace

bool orientation::WriteBundleCloud(CPixoltDoc& doc) {
  const auto result = geometry::ReadBundleResult(doc.GetProjectFilePath("", "bro"), true);
  if (!result || result->cameras.size() != doc.m_arrImages.size()) return false;
  ColouredPoints cloud;
  for (const geometry::BundlePoint& pt : result->points) cloud.Add(pt.position, pt.rgb);
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(cloud.points);
  polyData->SetVerts(cloud.vertices);
  polyData->GetPointData()->SetScalars(cloud.colours);
  return geometry::WriteVtpPolyData(polyData, doc.GetProjectFilePath("", "vtp"));
}

bool orientation::LoadBundleModel(CPixoltDoc& doc) {
  const auto result = geometry::ReadBundleResult(doc.GetProjectFilePath("", "bro"), true);
  if (!result || result->cameras.size() != doc.m_arrImages.size()) return false;

  const std::size_t count = doc.m_arrImages.size();
  std::vector<COrientation> orientations(count);  // empty slots cannot see a point
  for (std::size_t i = 0; i < count; ++i) {
    CPixoltImage& img = doc.m_arrImages[i];
    if (!img.m_pOrientation) continue;
    if (!img.m_pOrientationT) img.m_pOrientationT = std::make_unique<COrientation>(*img.m_pOrientation);
    orientations[i] = *img.m_pOrientationT;
  }
  // Scaled or georeferenced orientations move the points: the first oriented image tells.
  bool transformed = true;
  for (const CPixoltImage& img : doc.m_arrImages) {
    if (!img.m_pOrientation) continue;
    const geometry::Vector3 d(img.m_pOrientationT->GetN() - img.m_pOrientation->GetN());
    transformed = !(std::abs(d.x()) < 1e-9 && std::abs(d.y()) < 1e-9 && std::abs(d.z()) < 1e-9);
    break;
  }
  const CMultiImageIntersection intersection(std::move(orientations));
  const double halfWidth = doc.m_pIdealPassport ? doc.m_pIdealPassport->m_nWidth / 2.0 : 0.0;
  const double halfHeight = doc.m_pIdealPassport ? doc.m_pIdealPassport->m_nHeight / 2.0 : 0.0;

  process::ProgressBar& bar = process::StatusProgressBar();
  const int total = static_cast<int>(result->points.size());
  bar.Start(total, "Loading bundle model");
  ColouredPoints model;
  std::vector<geometry::Point2> pixels(count);
  std::vector<const geometry::Point2*> seen(count, nullptr);
  for (int k = 0; k < total; ++k) {
    if ((k + 1) % kPumpEvery == 0 || k + 1 == total) {
      bar.SetPos(k + 1);
      platform::PumpMessages();
    }
    const geometry::BundlePoint& pt = result->points[static_cast<std::size_t>(k)];
    if (pt.views.size() < 2) continue;
    geometry::Point3 position = pt.position;
    if (transformed) {
      std::fill(seen.begin(), seen.end(), nullptr);
      for (const geometry::BundleView& v : pt.views) {
        pixels[v.image] = geometry::Point2(halfWidth + v.x, halfHeight - v.y);
        seen[v.image] = &pixels[v.image];
      }
      // A point whose rays do not meet in the new frame has no place there.
      if (!intersection.Intersect(seen, position)) continue;
    }
    model.Add(position, pt.rgb);
  }
  bar.SetPos(0);
  bar.SetText("");

  if (model.points->GetNumberOfPoints() == 0) return false;
  const std::string path = doc.GetProjectFilePath("", "vtp");
  // A model of an earlier load would stay in the old frame.
  doc.UnloadModel(path, false);
  std::unique_ptr<CVTKModel> display = CVTKModel::CreateFromPoints(
      model.points, model.vertices, model.colours, doc.GetScene().GetRenderWindow(), path);
  if (!display || !doc.AddModel(std::move(display))) return false;
  doc.m_bBundleModelLoaded = 1;
  return true;
}

}  // namespace pixolt

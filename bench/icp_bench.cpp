// Time and peak memory of the iterative closest point registration as the model merging runs
// it: the source is a random ninth of a model moved by a small rigid motion, the target the
// whole cloud; rigid landmarks, at most 1024 iterations, mean-distance check at 8 g.
//
//   icp_bench [--points=1000000,5000000,20000000] [--step=15]
//
// One line per case:
//   icp points=1000000 source_points=111111 seconds=0.52 iterations=12 mean_distance=0.001 residual=0.02
//   peak_rss_mb=300

#include <cmath>
#include <cstdio>
#include <string>

#include <vtkMaskPoints.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include "point_cloud_bench_util.h"
#include "reconstruction/iterative_closest_point_transform.h"

using namespace pixolt;

int main(int argc, char** argv) {
  const auto counts = bench::ParseCounts(bench::Option(argc, argv, "points"), {1000000, 5000000, 20000000});
  const std::string stepText = bench::Option(argc, argv, "step");
  const double g = 1.0 / (stepText.empty() ? 15.0 : std::stod(stepText));

  for (long long count : counts) {
    const bool ok = bench::RunIsolated([&] {
      auto target = bench::TerrainCloud(count);
      auto mask = vtkSmartPointer<vtkMaskPoints>::New();
      mask->SetInputData(bench::TerrainCloud(count, 2));
      mask->RandomModeOn();
      mask->GenerateVerticesOn();
      mask->SetMaximumNumberOfPoints(static_cast<vtkIdType>(std::llround(count / 9.0)));
      auto motion = vtkSmartPointer<vtkTransform>::New();
      motion->PostMultiply();
      motion->RotateZ(0.2);
      motion->Translate(0.3, -0.2, 0.15);
      auto moved = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
      moved->SetInputConnection(mask->GetOutputPort());
      moved->SetTransform(motion);
      moved->Update();
      vtkPolyData* source = moved->GetOutput();

      const auto start = std::chrono::steady_clock::now();
      auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
      icp->SetSource(source);
      icp->SetTarget(target);
      icp->SetMaximumNumberOfIterations(1024);
      icp->GetLandmarkTransform()->SetModeToRigidBody();
      icp->CheckMeanDistanceOn();
      icp->SetMaximumMeanDistance(8 * g);
      icp->StartByMatchingCentroidsOff();
      icp->Update();
      const double seconds = bench::Seconds(start);

      // How far the registration leaves the source from where it came from (centre point).
      double centre[3], back[3], truth[3];
      source->GetCenter(centre);
      icp->TransformPoint(centre, back);
      motion->GetInverse()->TransformPoint(centre, truth);
      const double residual = std::sqrt(vtkMath::Distance2BetweenPoints(back, truth));
      std::printf(
          "icp points=%lld source_points=%lld seconds=%.3f iterations=%d mean_distance=%.4g residual=%.4g "
          "peak_rss_mb=%.0f\n",
          count, static_cast<long long>(source->GetNumberOfPoints()), seconds, icp->GetNumberOfIterations(),
          icp->GetMeanDistance(), residual, bench::StatusMegabytes("VmHWM"));
    });
    if (!ok) std::printf("icp points=%lld failed=1\n", count);
  }
  return 0;
}

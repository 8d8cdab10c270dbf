// Merging of the per-image models into the project's target model: each model is registered
// rigidly onto a reference cloud that starts from the tie points and grows by every registered
// subsample, then all models are transformed, concatenated, smoothed, thinned and cleaned.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkLandmarkTransform.h>
#include <vtkMaskPoints.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>
#include <vtkTransform.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/vtp_io.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "process/status_progress.h"
#include "project/pixolt_doc.h"
#include "reconstruction/iterative_closest_point_transform.h"
#include "reconstruction/model_fusion.h"
#include "reconstruction/multi_image_reconstruction.h"
#include "reconstruction/point_cloud_conversion.h"
#include "reconstruction/point_cloud_filters.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace reconstruction {

namespace {

// Mean distance of `points`, moved by `matrix` (null: as they are), to their nearest reference point.
double MeanClosestDistance(vtkPolyData* points, vtkStaticPointLocator* locator, vtkPolyData* reference,
                           vtkMatrix4x4* matrix) {
  vtkPoints* p = points->GetPoints();
  if (!p || p->GetNumberOfPoints() == 0) return 0.0;
  double sum = 0.0;
  for (vtkIdType i = 0; i < p->GetNumberOfPoints(); ++i) {
    double x[4] = {0, 0, 0, 1}, y[4];
    p->GetPoint(i, x);
    if (matrix) {
      matrix->MultiplyPoint(x, y);
      x[0] = y[0], x[1] = y[1], x[2] = y[2];
    }
    double r[3];
    reference->GetPoint(locator->FindClosestPoint(x), r);
    sum += std::sqrt(vtkMath::Distance2BetweenPoints(x, r));
  }
  return sum / double(p->GetNumberOfPoints());
}

// Whether a model is better off moved by its registration. Models of one bundle already fit
// each other to a fraction of a pixel; closest-point registration onto a reference as sparse as
// the tie points would then slide them by up to the reference's spacing. The registration is
// kept only when it brings the model at least twice as close to the reference: a model that is
// really off, not one that trades its accuracy for the reference's sampling.
bool RegistrationHelps(vtkPolyData* subsample, vtkPolyData* reference, vtkMatrix4x4* matrix) {
  auto locator = vtkSmartPointer<vtkStaticPointLocator>::New();
  locator->SetDataSet(reference);
  locator->BuildLocator();
  const double before = MeanClosestDistance(subsample, locator, reference, nullptr);
  const double after = MeanClosestDistance(subsample, locator, reference, matrix);
  return after < 0.5 * before;
}

constexpr int kMaxSmoothedStep = 5;
// A model's surface near a point of another: its points within 1.5 grid steps. A depth within 2
// GSD of it agrees (a pair's matching noise is about 1 GSD on a facade).
constexpr double kFusionReach = 1.5;
constexpr double kFusionTolerance = 2.0;

constexpr const char* kSomethingWrong = "Something wrong during reconstruction!";

struct Registration {
  vtkSmartPointer<vtkTransform> transform;
  std::string path;
  vtkIdType first = 0;
};

// A model's points, and the centre of its master camera when the file records it.
vtkSmartPointer<vtkPolyData> ReadModel(const std::string& path,
                                       std::optional<geometry::Point3>* centre = nullptr) {
  geometry::VtpFileContent content;
  if (!geometry::ReadVtpPolyData(path, content) || !content.polyData) return nullptr;
  if (centre) *centre = content.centre;
  return content.polyData;
}

// Clears the status bar whatever way the merge ends.
class StatusBarGuard {
 public:
  StatusBarGuard() = default;
  ~StatusBarGuard() {
    process::ProgressBar& bar = process::StatusProgressBar();
    bar.SetText("");
    bar.SetPos(0);
    bar.SetShowRemaining(true);
  }
  StatusBarGuard(const StatusBarGuard&) = delete;
  StatusBarGuard& operator=(const StatusBarGuard&) = delete;
};

}  // namespace

vtkSmartPointer<vtkMatrix4x4> RegisterSubsample(vtkPolyData* subsample, vtkPolyData* reference,
                                                double groundStep, int seed) {
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(subsample);
  icp->SetTarget(reference);
  icp->SetMaximumNumberOfIterations(1024);
  icp->GetLandmarkTransform()->SetModeToRigidBody();
  icp->CheckMeanDistanceOn();
  icp->SetMaximumMeanDistance(8.0 * groundStep);
  icp->StartByMatchingCentroidsOff();
  icp->SetRandomSeed(seed);
  icp->Update();
  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  if (RegistrationHelps(subsample, reference, icp->GetMatrix())) matrix->DeepCopy(icp->GetMatrix());
  return matrix;
}

ReconstructionStatus CMultiImageReconstruction::MergeAndFinalise() {
  CPixoltDoc& doc = *m_pDoc;
  DiscardModels();
  if (Aborted()) return ReconstructionStatus::Aborted;
  process::LogMessage("Merging models.");
  std::vector<std::string> models;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(m_strFolder) / "models", ec))
    if (entry.is_regular_file(ec) && entry.path().extension() == ".vtp")
      models.push_back(entry.path().string());
  // Sorted, so that the merge does not depend on the order the file system lists the folder in.
  std::sort(models.begin(), models.end());
  if (models.empty()) {
    process::LogMessage(kSomethingWrong);
    platform::GetPrompt().Message(kSomethingWrong, platform::Icon::Error);
    return ReconstructionStatus::NoModels;
  }
  StatusBarGuard statusGuard;
  process::ProgressBar& bar = process::StatusProgressBar();
  bar.SetText("Merging reconstructed models 1/2");
  bar.SetRange(0, 4 * int(models.size()));
  bar.SetPos(0);
  bar.SetStartTime();

  // The reference cloud starts from the tie points.
  auto tiePoints = vtkSmartPointer<vtkPoints>::New();
  auto tieCells = vtkSmartPointer<vtkCellArray>::New();
  auto tieColours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  tieColours->SetName(kColourArrayName);
  tieColours->SetNumberOfComponents(3);
  for (const CSIFTPoint& tp : m_tiePoints) {
    if (tp.arrColl.empty()) continue;
    const vtkIdType id = tiePoints->InsertNextPoint(tp.pt.x(), tp.pt.y(), tp.pt.z());
    tieCells->InsertNextCell(1, &id);
    tieColours->InsertNextTypedTuple(tp.rgb);
  }
  auto reference = vtkSmartPointer<vtkPolyData>::New();
  reference->SetPoints(tiePoints);
  reference->SetVerts(tieCells);
  reference->GetPointData()->SetScalars(tieColours);
  doc.m_pReconstruction = nullptr;
  if (Aborted()) return ReconstructionStatus::Aborted;

  std::vector<Registration> registrations;
  vtkIdType total = 0;
  // Subsampling draws at random: a fixed seed keeps the merge the same from run to run.
  vtkMath::RandomSeed(20240613);
  for (std::size_t i = 0; i < models.size(); ++i) {
    bar.SetPos(int(4 * i));
    vtkSmartPointer<vtkPolyData> model = ReadModel(models[i]);
    if (!model) continue;
    if (Aborted()) return ReconstructionStatus::Aborted;
    const vtkIdType n = model->GetNumberOfPoints();
    vtkIdType k = vtkIdType(std::lround(double(n) / 9.0));
    if (k <= 25) k = 25;
    if (k >= n) k = n;
    auto mask = vtkSmartPointer<vtkMaskPoints>::New();
    mask->SetInputData(model);
    mask->RandomModeOn();
    mask->GenerateVerticesOn();
    mask->SetMaximumNumberOfPoints(k);
    mask->Update();
    auto subsample = vtkSmartPointer<vtkPolyData>::New();
    subsample->DeepCopy(mask->GetOutput());
    if (Aborted()) return ReconstructionStatus::Aborted;

    bar.SetPos(int(4 * i + 1));
    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->SetMatrix(RegisterSubsample(subsample, reference, m_dGroundStep, int(1 + i)));
    bar.SetPos(int(4 * i + 2));
    if (Aborted()) return ReconstructionStatus::Aborted;
    vtkPoints* sp = subsample->GetPoints();
    for (vtkIdType p = 0; sp && p < sp->GetNumberOfPoints(); ++p) {
      double x[3];
      sp->GetPoint(p, x);
      transform->TransformPoint(x, x);
      sp->SetPoint(p, x);
    }
    auto append = vtkSmartPointer<vtkAppendPolyData>::New();
    append->AddInputData(reference);
    append->AddInputData(subsample);
    append->Update();
    reference = vtkSmartPointer<vtkPolyData>::New();
    reference->DeepCopy(append->GetOutput());
    bar.SetPos(int(4 * i + 3));
    if (Aborted()) return ReconstructionStatus::Aborted;
    registrations.push_back({transform, models[i], total});
    total += n;
  }
  if (total == 0) {
    process::LogMessage(kSomethingWrong);
    platform::GetPrompt().Message(kSomethingWrong, platform::Icon::Error);
    return ReconstructionStatus::NoModels;
  }
  reference = nullptr;

  auto merged = vtkSmartPointer<vtkPoints>::New();
  merged->SetNumberOfPoints(total);
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName(kColourArrayName);
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(total);
  colours->Fill(0);
  std::vector<Eigen::Vector3d> centres;  // of the models' master cameras, moved with them
  bool allCentres = true;
  bar.SetText("Merging reconstructed models 2/2");
  bar.SetRange(0, int(registrations.size()));
  bar.SetPos(0);
  bar.SetStartTime();
  for (std::size_t j = 0; j < registrations.size(); ++j) {
    bar.SetPos(int(j));
    std::optional<geometry::Point3> centre;
    vtkSmartPointer<vtkPolyData> model = ReadModel(registrations[j].path, &centre);
    if (!model) return ReconstructionStatus::MergeFailed;
    if (centre) {
      double c[3] = {centre->x(), centre->y(), centre->z()};
      registrations[j].transform->TransformPoint(c, c);
      centres.emplace_back(c[0], c[1], c[2]);
    } else {
      allCentres = false;
    }
    if (Aborted()) return ReconstructionStatus::Aborted;
    auto* rgb = vtkUnsignedCharArray::SafeDownCast(model->GetPointData()->GetArray(kColourArrayName));
    for (vtkIdType m = 0; m < model->GetNumberOfPoints(); ++m) {
      double x[3];
      model->GetPoint(m, x);
      registrations[j].transform->TransformPoint(x, x);
      merged->SetPoint(registrations[j].first + m, x);
      if (rgb && rgb->GetNumberOfComponents() == 3)
        colours->SetTypedTuple(registrations[j].first + m, rgb->GetPointer(3 * m));
      if (m % 100000 == 0) platform::PumpMessages();
    }
  }
  if (Aborted()) return ReconstructionStatus::Aborted;
  const double g = m_dGroundStep;
  const int step = std::max(1, doc.m_nStep);
  // On grids coarser than the smoothed ones the models are fused where they overlap: their
  // depths averaged, the points several of them contradict dropped (at step 15 a nadir block
  // went from 0.47 to 0.41 GSD, a facade from 1.01 to 0.96; dropping what a single model
  // contradicts gave 0.38 and 0.92 but cost 0.4 % of the nadir block's completeness), and so
  // are the points that another model saw without confirming them (16 photographs: nadir 0.47
  // -> 0.39 GSD at 88.5 -> 87.8 % complete, facade 0.79 -> 0.70 at 86.6 -> 85.9 %). On finer
  // grids the smoothing already averages the overlap, and the fusion gained too little for the
  // completeness it cost (0.6 % on the facade). Models written without their camera's centre
  // are merged as they are.
  const bool fuse = step > kMaxSmoothedStep && allCentres;
  if (fuse) {
    std::vector<int> modelOfPoint(std::size_t(total), 0);
    for (std::size_t j = 0; j < registrations.size(); ++j) {
      const vtkIdType end = j + 1 < registrations.size() ? registrations[j + 1].first : total;
      std::fill(modelOfPoint.begin() + registrations[j].first, modelOfPoint.begin() + end, int(j));
    }
    std::vector<unsigned char> keep;
    if (!FuseModels(merged, modelOfPoint, centres, kFusionReach * step * g, kFusionTolerance * g, keep,
                    [this] { return Aborted(); }))
      return ReconstructionStatus::Aborted;
    auto fused = vtkSmartPointer<vtkPoints>::New();
    auto fusedColours = vtkSmartPointer<vtkUnsignedCharArray>::New();
    fusedColours->SetName(kColourArrayName);
    fusedColours->SetNumberOfComponents(3);
    for (vtkIdType i = 0; i < total; ++i) {
      if (!keep[std::size_t(i)]) continue;
      fused->InsertNextPoint(merged->GetPoint(i));
      fusedColours->InsertNextTypedTuple(colours->GetPointer(3 * i));
    }
    merged = fused;
    colours = fusedColours;
  }
  doc.m_pReconstruction = vtkSmartPointer<vtkPolyData>::New();
  doc.m_pReconstruction->SetPoints(merged);
  doc.m_pReconstruction->GetPointData()->SetScalars(colours);
  auto abortFinal = [&] {
    if (!Aborted()) return false;
    return true;
  };
  if (abortFinal()) {
    doc.m_pReconstruction = nullptr;
    return ReconstructionStatus::Aborted;
  }

  // Finalisation: smooth, thin, clean.
  bar.SetRange(0, 4);
  bar.SetText("Finalizing 1/4");
  bar.SetPos(1);
  bar.SetShowRemaining(false);
  if (m_pProgressDlg) m_pProgressDlg->StartProgress(10, "Finalizing process", "Please wait", false);
  // The smoothing fits a plane to the neighbours within two grid steps: it irons out the
  // matching noise but also any relief narrower than its reach. On grids coarser than 5 pixels
  // that reach (30 GSD at step 15) flattens a facade's window reveals and mouldings (mean error
  // 1.6 GSD smoothed, 1.1 as matched), so those clouds stay as matched.
  if (doc.m_nStep <= kMaxSmoothedStep) SmoothCloud(doc.m_pReconstruction, 0.5 * step * g);
  bar.SetText("Finalizing 2/4");
  bar.SetPos(2);
  if (abortFinal()) return ReconstructionStatus::Aborted;
  ThinCloud(doc.m_pReconstruction, step * g);
  bar.SetText("Finalizing 3/4");
  bar.SetPos(3);
  if (abortFinal()) return ReconstructionStatus::Aborted;
  // Points with fewer than four neighbours within 32 GSD go, unless the fusion has judged them
  // already: on coarse grids that reach spans only two grid steps, and it took the sparse samples
  // of the ground seen at a grazing angle (at step 15 the facade lost 0.7 % of its surface, the
  // nadir block 0.4 %); on fine grids it still drops false matches the smoothing spread.
  if (!fuse) RemoveOutliers(doc.m_pReconstruction, false, 8.0 * g);
  SetVertexCellPerPoint(doc.m_pReconstruction);
  bar.SetText("Finalizing 4/4");
  bar.SetPos(4);
  if (abortFinal()) return ReconstructionStatus::Aborted;
  doc.m_pReconstruction->GetPointData()->SetTCoords(nullptr);
  const std::string target = doc.GetTargetModelPath();
  if (!geometry::WriteVtpPolyData(doc.m_pReconstruction, target, m_ptOffset)) {
    throw std::runtime_error("Cannot write the target model " + target + " (is the disk full?)");
  }
  const std::string copy = doc.GetProjectFilePath("_target_0", "vtp");
  std::error_code copyError;
  fs::copy_file(target, copy, fs::copy_options::overwrite_existing, copyError);
  if (Aborted()) return ReconstructionStatus::Aborted;
  DiscardModels();
  doc.LoadModel(target);
  process::LogMessage("Reconstruction process completed.");
  return ReconstructionStatus::Completed;
}

}  // namespace reconstruction

}  // namespace pixolt

/*
 * Finds the linear transform that lays one VTK point set onto another by alternating closest-point
 * matching with a landmark fit. An update indexes the target in a locator, draws a working set of
 * source points, then repeatedly pairs each with its closest target point, solves the fit and
 * moves the working set by it. The solved steps are multiplied together and the product ends up in
 * the inherited Matrix. GetMTime takes in the inputs and the landmark transform, so a change to
 * one of them makes the next update run again.
 */
#include "reconstruction/iterative_closest_point_transform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <vtkDataSet.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkTransform.h>

namespace pixolt {

vtkObjectFactoryNewMacro(CIterativeClosestPointTransform);

CIterativeClosestPointTransform::CIterativeClosestPointTransform()
    : LandmarkTransform(vtkSmartPointer<vtkLandmarkTransform>::New()) {}

CIterativeClosestPointTransform::~CIterativeClosestPointTransform() = default;

const char* CIterativeClosestPointTransform::GetMeanDistanceModeAsString() const {
  return MeanDistanceMode == MeanDistanceRMS ? "RMS" : "AbsoluteValue";
}

// Source, Target and Locator may be null and are then skipped. If only this object's own time
// counted, a source marked as modified after an edit would leave the old matrix in use.
vtkMTimeType CIterativeClosestPointTransform::GetMTime() {
  vtkMTimeType result = Superclass::GetMTime();
  for (vtkObject* part :
       {static_cast<vtkObject*>(Source.Get()), static_cast<vtkObject*>(Target.Get()),
        static_cast<vtkObject*>(Locator.Get()), static_cast<vtkObject*>(LandmarkTransform.Get())})
    if (part) result = std::max(result, part->GetMTime());
  return result;
}

// Only the inputs change places; the next update registers them afresh, so its matrix need not be
// the exact inverse of the previous one. Modified is needed because GetMTime takes a maximum over
// the same parts and would not notice the swap.
void CIterativeClosestPointTransform::Inverse() {
  std::swap(Source, Target);
  Modified();
}

vtkAbstractTransform* CIterativeClosestPointTransform::MakeTransform() {
  return CIterativeClosestPointTransform::New();
}

// The cast is unchecked, so the argument must be of this class. Inputs and locator are shared by
// pointer; InternalUpdate installs a new locator instead of rebuilding the shared one.
void CIterativeClosestPointTransform::InternalDeepCopy(vtkAbstractTransform* transform) {
  auto* other = static_cast<CIterativeClosestPointTransform*>(transform);
  SetSource(other->Source);
  SetTarget(other->Target);
  SetLocator(other->Locator);
  SetMaximumNumberOfIterations(other->MaximumNumberOfIterations);
  SetCheckMeanDistance(other->CheckMeanDistance);
  SetMeanDistanceMode(other->MeanDistanceMode);
  SetMaximumMeanDistance(other->MaximumMeanDistance);
  SetMaximumNumberOfLandmarks(other->MaximumNumberOfLandmarks);
  SetRandomSeed(other->RandomSeed);
  Modified();
}

namespace {

// A source point that was drawn but lay too far from the target.
struct Rejected {
  double distance;
  vtkIdType index;
};

}  // namespace

// The early returns come before Matrix is touched, so a failed update keeps the previous
// registration.
void CIterativeClosestPointTransform::InternalUpdate() {
  if (!Source || Source->GetNumberOfPoints() < 1) {
    vtkErrorMacro(<< "Can't execute with NULL or empty input");
    return;
  }
  if (!Target || Target->GetNumberOfPoints() < 1) {
    vtkErrorMacro(<< "Can't execute with NULL or empty target");
    return;
  }

  auto locator = vtkSmartPointer<vtkPointLocator>::New();
  locator->SetDataSet(Target);
  locator->BuildLocator();
  SetLocator(locator);

  const vtkIdType n = Source->GetNumberOfPoints();
  // A non-positive maximum would divide by zero; it means as few landmarks as possible.
  const vtkIdType maxLandmarks = std::max(1, MaximumNumberOfLandmarks);
  vtkIdType step = 1;
  if (maxLandmarks < n) {
    // Integer division decides the count: 1000 points with a maximum of 64 give step 15 and 66
    // landmarks, while 127 points give step 1 and use 127.
    step = n / maxLandmarks;
    vtkDebugMacro(<< "Landmarks step is now : " << step);
  }
  const vtkIdType nb = n / step;

  // Random landmarks near the target, drawn with repetition.
  std::mt19937_64 random(RandomSeed != 0 ? static_cast<std::uint64_t>(RandomSeed)
                                         : static_cast<std::uint64_t>(
                                               std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<vtkIdType> pick(0, n - 1);
  const double rejectDistance = 10.0 * MaximumMeanDistance;
  auto landmarks = vtkSmartPointer<vtkPoints>::New();
  landmarks->SetDataTypeToDouble();
  landmarks->SetNumberOfPoints(nb);
  std::vector<Rejected> rejected;
  vtkIdType taken = 0;
  const vtkIdType maxAttempts = kLandmarkDrawAttemptsPerLandmark * nb;
  double p[3], q[3];
  for (vtkIdType attempt = 0; taken < nb && attempt < maxAttempts; ++attempt) {
    const vtkIdType index = pick(random);
    Source->GetPoint(index, p);
    Target->GetPoint(locator->FindClosestPoint(p), q);
    const double distance = std::sqrt(vtkMath::Distance2BetweenPoints(p, q));
    if (distance <= rejectDistance)
      landmarks->SetPoint(taken++, p);
    else
      rejected.push_back({distance, index});
  }
  if (taken < nb) {
    // Too few source points near the target: the closest of the others fill the set.
    vtkDebugMacro(<< "Only " << taken << " of " << nb << " landmarks near the target");
    const auto missing = static_cast<std::ptrdiff_t>(nb - taken);
    // Reaching this point means the attempts ran out, so rejected holds 100 * nb - taken entries,
    // never fewer than missing, and the sorted range stays inside the vector. The same source
    // index can occur more than once.
    std::partial_sort(rejected.begin(), rejected.begin() + missing, rejected.end(),
                      [](const Rejected& a, const Rejected& b) { return a.distance < b.distance; });
    for (std::ptrdiff_t i = 0; i < missing; ++i) {
      Source->GetPoint(rejected[static_cast<std::size_t>(i)].index, p);
      landmarks->SetPoint(taken++, p);
    }
  }

  auto accumulate = vtkSmartPointer<vtkTransform>::New();
  // Each new step must act after those already gathered, because it was solved on landmarks they
  // had moved.
  accumulate->PostMultiply();
  NumberOfIterations = 0;

  auto moved = vtkSmartPointer<vtkPoints>::New();
  moved->SetDataTypeToDouble();
  moved->SetNumberOfPoints(nb);
  auto partners = vtkSmartPointer<vtkPoints>::New();
  partners->SetDataTypeToDouble();
  partners->SetNumberOfPoints(nb);

  for (;;) {
    for (vtkIdType i = 0; i < nb; ++i) {
      landmarks->GetPoint(i, p);
      Target->GetPoint(locator->FindClosestPoint(p), q);
      partners->SetPoint(i, q);
    }
    // The point sets are refilled in place: mark them so the landmark transform recomputes.
    landmarks->Modified();
    partners->Modified();
    LandmarkTransform->SetSourceLandmarks(landmarks);
    LandmarkTransform->SetTargetLandmarks(partners);
    LandmarkTransform->Update();
    accumulate->Concatenate(LandmarkTransform->GetMatrix());

    ++NumberOfIterations;
    vtkDebugMacro(<< "Iteration: " << NumberOfIterations);
    // Tested after the step is gathered, so at least one iteration runs even for a maximum of 0.
    // Leaving here skips the averaging, and MeanDistance keeps its earlier value.
    if (NumberOfIterations >= MaximumNumberOfIterations) break;

    double sum = 0.0;
    for (vtkIdType i = 0; i < nb; ++i) {
      landmarks->GetPoint(i, p);
      // The internal call does not update the transform first; it relies on the Update made above
      // in this iteration.
      LandmarkTransform->InternalTransformPoint(p, q);
      moved->SetPoint(i, q);
      if (CheckMeanDistance) {
        const double d2 = vtkMath::Distance2BetweenPoints(p, q);
        // Measures how far this step moved the landmark, not how far it still is from the target.
        // Moves of 3 and 4 average to about 3.54 as RMS and to 3.5 as absolute values.
        sum += MeanDistanceMode == MeanDistanceRMS ? d2 : std::sqrt(d2);
      }
    }
    if (CheckMeanDistance) {
      MeanDistance = sum / static_cast<double>(nb);
      if (MeanDistanceMode == MeanDistanceRMS) MeanDistance = std::sqrt(MeanDistance);
      vtkDebugMacro(<< "Mean distance: " << MeanDistance);
      if (MeanDistance <= MaximumMeanDistance) break;
    }
    // The moved points become the next iteration's landmarks, and the old buffer is overwritten
    // there, so no new point sets are allocated.
    std::swap(landmarks, moved);
  }

  accumulate->Update();
  Matrix->DeepCopy(accumulate->GetMatrix());
}

void CIterativeClosestPointTransform::PrintSelf(ostream& os, vtkIndent indent) {
  Superclass::PrintSelf(os, indent);
  auto printObject = [&](const char* name, vtkObject* object) {
    if (object)
      os << indent << name << ": " << object << "\n";
    else
      os << indent << name << ": (none)\n";
  };
  printObject("Source", Source);
  printObject("Target", Target);
  printObject("Locator", Locator);
  os << indent << "MaximumNumberOfIterations: " << MaximumNumberOfIterations << "\n";
  os << indent << "CheckMeanDistance: " << CheckMeanDistance << "\n";
  os << indent << "MeanDistanceMode: " << GetMeanDistanceModeAsString() << "\n";
  os << indent << "MaximumMeanDistance: " << MaximumMeanDistance << "\n";
  os << indent << "MaximumNumberOfLandmarks: " << MaximumNumberOfLandmarks << "\n";
  os << indent << "StartByMatchingCentroids: " << StartByMatchingCentroids << "\n";
  os << indent << "NumberOfIterations: " << NumberOfIterations << "\n";
  os << indent << "MeanDistance: " << MeanDistance << "\n";
  if (LandmarkTransform) {
    os << indent << "LandmarkTransform:\n";
    LandmarkTransform->PrintSelf(os, indent.GetNextIndent());
  }
}

void CIterativeClosestPointTransform::CollectRevisions(ostream& os) {
  os << "CIterativeClosestPointTransform $Revision: 1.1 $\n";
}

}  // namespace pixolt

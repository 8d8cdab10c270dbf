#pragma once
// Rigid (or any landmark-based) registration of a source point set onto a target point set by
// iterative closest point, as a VTK linear transform: after Update its matrix maps the source
// onto the target.
//
// Landmarks are drawn at random from the source; a drawn point is taken only when its closest
// target point lies within 10 * MaximumMeanDistance. The draw is bounded: after
// kLandmarkDrawAttemptsPerLandmark attempts per landmark, the places still free are filled
// with the closest of the rejected draws, so a source far from its target still gets its full
// set of landmarks (and an ordinary registration) instead of drawing forever.

#include <ostream>

#include <vtkLandmarkTransform.h>
#include <vtkLinearTransform.h>
#include <vtkPointLocator.h>
#include <vtkSmartPointer.h>

class vtkDataSet;

namespace pixolt {

class CIterativeClosestPointTransform : public vtkLinearTransform {
 public:
  enum MeanDistanceModes { MeanDistanceRMS = 0, MeanDistanceAbsoluteValue = 1 };
  static constexpr int kLandmarkDrawAttemptsPerLandmark = 100;

  static CIterativeClosestPointTransform* New();
  vtkTypeMacro(CIterativeClosestPointTransform, vtkLinearTransform);
  void PrintSelf(ostream& os, vtkIndent indent) override;
  // The revision line of this class.
  virtual void CollectRevisions(ostream& os);

  vtkSetSmartPointerMacro(Source, vtkDataSet);
  vtkSetSmartPointerMacro(Target, vtkDataSet);
  vtkGetSmartPointerMacro(Source, vtkDataSet);
  vtkGetSmartPointerMacro(Target, vtkDataSet);
  // Rebuilt on the target by every update.
  vtkGetSmartPointerMacro(Locator, vtkPointLocator);

  vtkSetMacro(MaximumNumberOfIterations, int);
  vtkGetMacro(MaximumNumberOfIterations, int);
  // Iterations done by the last update.
  vtkGetMacro(NumberOfIterations, int);

  // Stop early once the landmarks move less than MaximumMeanDistance in one iteration.
  vtkSetMacro(CheckMeanDistance, int);
  vtkGetMacro(CheckMeanDistance, int);
  vtkBooleanMacro(CheckMeanDistance, int);

  // How the landmark moves are averaged: root mean square or mean of absolute values.
  vtkSetClampMacro(MeanDistanceMode, int, MeanDistanceRMS, MeanDistanceAbsoluteValue);
  vtkGetMacro(MeanDistanceMode, int);
  const char* GetMeanDistanceModeAsString() const;

  // Early-stop threshold; ten times it is the landmark rejection distance.
  vtkSetMacro(MaximumMeanDistance, double);
  vtkGetMacro(MaximumMeanDistance, double);
  // Mean landmark move of the last iteration (with CheckMeanDistance on).
  vtkGetMacro(MeanDistance, double);

  // Landmarks: every (n / MaximumNumberOfLandmarks)-th share of the n source points, so
  // between MaximumNumberOfLandmarks and about twice as many (all points when fewer).
  vtkSetMacro(MaximumNumberOfLandmarks, int);
  vtkGetMacro(MaximumNumberOfLandmarks, int);

  // Seed of the landmark draw; 0 (the default) draws from the clock, any other value makes the
  // registration repeatable.
  vtkSetMacro(RandomSeed, vtkTypeUInt64);
  vtkGetMacro(RandomSeed, vtkTypeUInt64);

  // Kept and printed for compatibility; the update does not use it.
  vtkSetMacro(StartByMatchingCentroids, int);
  vtkGetMacro(StartByMatchingCentroids, int);
  vtkBooleanMacro(StartByMatchingCentroids, int);

  // Solves each step from the landmark pairs; its mode (rigid, similarity, affine) is the
  // registration's.
  vtkGetSmartPointerMacro(LandmarkTransform, vtkLandmarkTransform);

  vtkMTimeType GetMTime() override;
  // Swaps source and target.
  void Inverse() override;
  vtkAbstractTransform* MakeTransform() override;

 protected:
  CIterativeClosestPointTransform();
  ~CIterativeClosestPointTransform() override;

  vtkSetSmartPointerMacro(Locator, vtkPointLocator);
  void InternalUpdate() override;
  // Copies inputs and settings (not StartByMatchingCentroids).
  void InternalDeepCopy(vtkAbstractTransform* transform) override;

  vtkSmartPointer<vtkDataSet> Source;
  vtkSmartPointer<vtkDataSet> Target;
  vtkSmartPointer<vtkPointLocator> Locator;
  vtkSmartPointer<vtkLandmarkTransform> LandmarkTransform;
  int MaximumNumberOfIterations = 50;
  int NumberOfIterations = 0;
  int CheckMeanDistance = 0;
  int MeanDistanceMode = MeanDistanceRMS;
  double MaximumMeanDistance = 0.01;
  double MeanDistance = 0.0;
  int MaximumNumberOfLandmarks = 64;
  int StartByMatchingCentroids = 0;
  vtkTypeUInt64 RandomSeed = 0;

 private:
  CIterativeClosestPointTransform(const CIterativeClosestPointTransform&) = delete;
  void operator=(const CIterativeClosestPointTransform&) = delete;
};

}  // namespace pixolt

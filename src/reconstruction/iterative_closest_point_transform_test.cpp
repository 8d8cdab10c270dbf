/*
 * Checks the registration with GoogleTest on small synthetic clouds, mostly by moving a cloud in a
 * known way and asking the transform to undo it. The helpers at the top build point sets, apply a
 * motion, read the landmark count and collect VTK errors; the tests feed them into a fresh
 * transform and look at its matrix, counters and printed text. Other tests cover the object's
 * bookkeeping: modified times, deep copy, input errors and creation through an object factory.
 * Where no seed is set the landmark draw comes from the clock, so those expectations have to hold
 * for differing draws.
 */
#include "reconstruction/iterative_closest_point_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <vtkCallbackCommand.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkVersion.h>

namespace pixolt {

namespace {

// The set has points but no cells, which is enough because the registration reads only points.
// Double storage matters: vtkPoints defaults to float, whose rounding would blur the tight
// tolerances below.
vtkSmartPointer<vtkPolyData> MakePoints(const std::vector<std::array<double, 3>>& xyz) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  for (const auto& p : xyz) points->InsertNextPoint(p.data());
  auto set = vtkSmartPointer<vtkPolyData>::New();
  set->SetPoints(points);
  return set;
}

// A curved, asymmetric surface sampled on a grid: no rigid motion maps it onto itself.
std::vector<std::array<double, 3>> Surface(int n, double spacing) {
  // Points are stored row by row, so grid node (i, j) has index i * n + j. For n = 10 and spacing
  // 0.1, half is 5 and x runs from -0.5 to 0.4.
  std::vector<std::array<double, 3>> xyz;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int half = n / 2;  // the grid is centred on the origin
      const double x = (i - half) * spacing, y = (j - half) * spacing;
      xyz.push_back({x, y, 0.3 * std::sin(x) + 0.2 * std::cos(1.3 * y) + 0.1 * x * y});
    }
  return xyz;
}

// Keeps the order, so element i of the result is the image of element i of the input; tests
// compare points by that index.
std::vector<std::array<double, 3>> Moved(const std::vector<std::array<double, 3>>& xyz,
                                         vtkTransform* motion) {
  std::vector<std::array<double, 3>> out;
  for (const auto& p : xyz) {
    std::array<double, 3> q;
    motion->TransformPoint(p.data(), q.data());
    out.push_back(q);
  }
  return out;
}

// Reads the set handed to the landmark transform in the last iteration, so it is meaningful only
// after a successful Update; before that no source landmarks have been set.
vtkIdType LandmarksUsed(CIterativeClosestPointTransform* icp) {
  return icp->GetLandmarkTransform()->GetSourceLandmarks()->GetNumberOfPoints();
}

// Collects the texts of VTK errors reported by an object.
struct ErrorCatcher {
  explicit ErrorCatcher(vtkObject* object) {
    // The callback stores this object's address, so the catcher must stay where it is and outlive
    // the observation. The observed object keeps its own reference to the callback, so the
    // observer has to be removed before the catcher goes out of scope.
    callback->SetClientData(this);
    // A lambda without captures converts to the plain function pointer VTK expects, which is why
    // the catcher arrives through the client data. For an ErrorEvent the call data is the message
    // text.
    callback->SetCallback([](vtkObject*, unsigned long, void* self, void* text) {
      static_cast<ErrorCatcher*>(self)->messages.push_back(static_cast<const char*>(text));
    });
    object->AddObserver(vtkCommand::ErrorEvent, callback);
  }
  vtkNew<vtkCallbackCommand> callback;
  std::vector<std::string> messages;
};

TEST(IterativeClosestPoint, DefaultsAndClampedMode) {
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  EXPECT_STREQ(icp->GetClassName(), "CIterativeClosestPointTransform");
  EXPECT_TRUE(icp->IsA("vtkLinearTransform"));
  EXPECT_EQ(icp->GetSource(), nullptr);
  EXPECT_EQ(icp->GetTarget(), nullptr);
  EXPECT_EQ(icp->GetLocator(), nullptr);
  EXPECT_NE(icp->GetLandmarkTransform(), nullptr);
  EXPECT_EQ(icp->GetMaximumNumberOfIterations(), 50);
  EXPECT_EQ(icp->GetNumberOfIterations(), 0);
  EXPECT_EQ(icp->GetCheckMeanDistance(), 0);
  EXPECT_EQ(icp->GetMeanDistanceMode(), 0);
  EXPECT_DOUBLE_EQ(icp->GetMaximumMeanDistance(), 0.01);
  EXPECT_DOUBLE_EQ(icp->GetMeanDistance(), 0.0);
  EXPECT_EQ(icp->GetMaximumNumberOfLandmarks(), 64);
  EXPECT_EQ(icp->GetStartByMatchingCentroids(), 0);

  EXPECT_EQ(icp->GetMeanDistanceModeMinValue(), 0);
  EXPECT_EQ(icp->GetMeanDistanceModeMaxValue(), 1);
  // Values outside 0 to 1 are pulled to the nearer end, so 7 becomes 1 and -3 becomes 0.
  icp->SetMeanDistanceMode(7);
  EXPECT_EQ(icp->GetMeanDistanceMode(), 1);
  icp->SetMeanDistanceMode(-3);
  EXPECT_EQ(icp->GetMeanDistanceMode(), 0);
  icp->CheckMeanDistanceOn();
  icp->StartByMatchingCentroidsOn();
  EXPECT_EQ(icp->GetCheckMeanDistance(), 1);
  EXPECT_EQ(icp->GetStartByMatchingCentroids(), 1);
}

TEST(IterativeClosestPoint, NumberOfLandmarksFollowsTheStep) {
  struct Case {
    int points, expected;
  };
  // step = n / 64 when n > 64, landmarks = n / step.
  for (const Case& c :
       {Case{10, 10}, Case{64, 64}, Case{100, 100}, Case{127, 127}, Case{128, 64}, Case{1000, 66}}) {
    std::vector<std::array<double, 3>> xyz;
    for (int i = 0; i < c.points; ++i) xyz.push_back({0.01 * i, std::sin(0.1 * i), 0.0});
    auto cloud = MakePoints(xyz);
    auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
    icp->SetSource(cloud);
    // With the cloud as its own target every draw lies at distance 0 and is accepted. One
    // iteration is enough, since the count is settled before iterating starts.
    icp->SetTarget(cloud);
    icp->SetMaximumNumberOfIterations(1);
    icp->Update();
    EXPECT_EQ(LandmarksUsed(icp), c.expected) << c.points;
  }

  // A maximum below 1 would divide by zero; it gives the fewest landmarks instead.
  auto cloud = MakePoints(Surface(10, 0.1));
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(cloud);
  icp->SetTarget(cloud);
  // The 0 is raised to 1, so for 100 points step is 100 and a single landmark is left.
  icp->SetMaximumNumberOfLandmarks(0);
  icp->Update();
  EXPECT_EQ(LandmarksUsed(icp), 1);
}

TEST(IterativeClosestPoint, IterationCountWithAndWithoutTheMeanDistanceCheck) {
  auto cloud = MakePoints(Surface(20, 0.1));
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(cloud);
  icp->SetTarget(cloud);
  icp->SetMaximumNumberOfIterations(7);
  icp->Update();
  EXPECT_EQ(icp->GetNumberOfIterations(), 7);  // nothing moves, yet no early stop

  for (int mode : {0, 1}) {
    icp->CheckMeanDistanceOn();
    icp->SetMeanDistanceMode(mode);
    // VTK setters mark the object modified only when a value changes; the explicit call makes the
    // update run for each mode whatever the setters did.
    icp->Modified();
    icp->Update();
    // The first step moves nothing, so its mean move is already below the default threshold of
    // 0.01 and the loop ends long before the limit of 7.
    EXPECT_EQ(icp->GetNumberOfIterations(), 1) << mode;
    EXPECT_NEAR(icp->GetMeanDistance(), 0.0, 1e-12) << mode;
  }
}

TEST(IterativeClosestPoint, RecoversAKnownRigidMotion) {
  // A scattered cloud: each point has distinct neighbours, so once the correspondences are
  // right the motion is recovered exactly.
  std::mt19937 random(11);
  // The fixed generator seed keeps the cloud the same on each run; the landmark draw inside the
  // transform is seeded separately.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::array<double, 3>> target;
  for (int i = 0; i < 3000; ++i) target.push_back({unit(random), unit(random), unit(random)});
  auto motion = vtkSmartPointer<vtkTransform>::New();
  // With PostMultiply the rotation of 3 degrees acts first and the translation, about 0.044 long,
  // after it.
  motion->PostMultiply();
  motion->RotateWXYZ(3.0, 0.3, -0.5, 1.0);
  motion->Translate(0.03, -0.02, 0.025);
  // The source is every third target point moved away by the motion.
  std::vector<std::array<double, 3>> original;
  for (size_t i = 0; i < target.size(); i += 3) original.push_back(target[i]);
  auto source = MakePoints(Moved(original, motion));

  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(source);
  icp->SetTarget(MakePoints(target));
  icp->GetLandmarkTransform()->SetModeToRigidBody();
  // The mean distance check stays off, so this value sets only the rejection distance and all 100
  // iterations run. The motion shifts a point of the unit cube by less than 0.14, well inside 0.5.
  icp->SetMaximumMeanDistance(0.05);  // rejection distance 0.5: every draw is near enough
  icp->SetMaximumNumberOfIterations(100);
  icp->Update();

  double worst = 0.0;
  for (vtkIdType i = 0; i < source->GetNumberOfPoints(); ++i) {
    double back[3];
    icp->TransformPoint(source->GetPoint(i), back);
    // Compares with the very point each source point came from, not with the nearest target point,
    // so a fit that settles on wrong partners fails.
    worst = std::max(worst, std::sqrt(vtkMath::Distance2BetweenPoints(back, original[i].data())));
  }
  EXPECT_LT(worst, 1e-4);
}

// A model offset from a denser copy of its surface by a known shift, a fraction of the spacing
// as models of one block are: the registration stops only once it has moved the model back.
TEST(IterativeClosestPoint, RecoversAKnownOffsetOnASurface) {
  const auto target = Surface(80, 0.05);
  std::vector<std::array<double, 3>> source;
  // The offset is 0.025 long, half the grid spacing of 0.05, so each source point is still closest
  // to the grid point it came from.
  const std::array<double, 3> offset{0.012, -0.009, 0.02};
  for (std::size_t i = 0; i < target.size(); i += 7)
    source.push_back({target[i][0] + offset[0], target[i][1] + offset[1], target[i][2] + offset[2]});
  for (int check : {0, 1}) {
    auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
    icp->SetSource(MakePoints(source));
    icp->SetTarget(MakePoints(target));
    icp->GetLandmarkTransform()->SetModeToRigidBody();
    icp->SetCheckMeanDistance(check);
    // Gives a rejection distance of 1e-4, far below the offset of 0.025, so every draw is rejected
    // and the landmarks all come from the fallback that takes the closest rejected points.
    icp->SetMaximumMeanDistance(1e-5);
    // Without the check all 200 iterations run; with it the loop ends once a step moves the
    // landmarks by no more than 1e-5 on average.
    icp->SetMaximumNumberOfIterations(200);
    // The same seed makes both passes of the loop draw the same landmarks, so they differ only in
    // how they stop.
    icp->SetRandomSeed(3);
    icp->Update();
    double back[3];
    icp->TransformPoint(source[100].data(), back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], source[100][k] - offset[k], 2e-3) << check << " " << k;
  }
}

TEST(IterativeClosestPoint, SourceFarFromTargetStillEndsWithAFullSetOfLandmarks) {
  const auto target = Surface(30, 0.1);
  std::vector<std::array<double, 3>> far;
  for (const auto& p : target) far.push_back({p[0] + 1000.0, p[1], p[2]});
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(MakePoints(far));
  icp->SetTarget(MakePoints(target));
  icp->CheckMeanDistanceOn();
  icp->Update();  // no draw is within the rejection distance of 0.1
  // 900 / 64 is 14 and 900 / 14 is 64, so 64 landmarks are expected although all 6400 attempts are
  // rejected.
  EXPECT_EQ(LandmarksUsed(icp), 900 / (900 / 64));
  EXPECT_GE(icp->GetNumberOfIterations(), 1);
  EXPECT_LE(icp->GetNumberOfIterations(), 50);
  // The registration pulls the source towards the target.
  double moved[3];
  icp->TransformPoint(far.front().data(), moved);
  // The bound is loose on purpose of scale only: the point starts 1000 away in x, and ending
  // within 10 shows a real pull without demanding an exact fit.
  EXPECT_LT(std::abs(moved[0] - target.front()[0]), 10.0);
}

TEST(IterativeClosestPoint, InverseSwapsSourceAndTarget) {
  auto a = MakePoints({{0, 0, 0}});
  auto b = MakePoints({{1, 0, 0}});
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(a);
  icp->SetTarget(b);
  // No update runs in this test; the time comparison shows that the swap alone marks the transform
  // as changed.
  const vtkMTimeType before = icp->GetMTime();
  icp->Inverse();
  EXPECT_EQ(icp->GetSource(), b.Get());
  EXPECT_EQ(icp->GetTarget(), a.Get());
  EXPECT_GT(icp->GetMTime(), before);
  icp->Inverse();
  EXPECT_EQ(icp->GetSource(), a.Get());
  EXPECT_EQ(icp->GetTarget(), b.Get());
}

TEST(IterativeClosestPoint, MissingInputsReportTheirErrorAndKeepTheMatrix) {
  auto cloud = MakePoints(Surface(10, 0.1));
  std::vector<std::array<double, 3>> shifted;
  for (const auto& p : Surface(10, 0.1)) shifted.push_back({p[0], p[1], p[2] + 0.02});
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(MakePoints(shifted));
  icp->SetTarget(cloud);
  icp->Update();
  auto kept = vtkSmartPointer<vtkMatrix4x4>::New();
  kept->DeepCopy(icp->GetMatrix());
  // Element (2, 3) is the z translation, which undoes the lift of 0.02. The assertion also makes
  // sure the kept matrix is not the identity, so a reset to identity in the failing cases would be
  // noticed.
  ASSERT_NEAR(kept->GetElement(2, 3), -0.02, 1e-6);

  struct Case {
    vtkSmartPointer<vtkPolyData> source, target;
    const char* text;
  };
  auto empty = vtkSmartPointer<vtkPolyData>::New();
  // Each case changes at least one input pointer from the case before, which marks the transform
  // modified and makes Update run again. The source is tested before the target, so the target
  // cases need a good source.
  for (const Case& c : {Case{nullptr, cloud, "Can't execute with NULL or empty input"},
                        Case{empty, cloud, "Can't execute with NULL or empty input"},
                        Case{cloud, nullptr, "Can't execute with NULL or empty target"},
                        Case{cloud, empty, "Can't execute with NULL or empty target"}}) {
    ErrorCatcher errors(icp);
    icp->SetSource(c.source);
    icp->SetTarget(c.target);
    icp->Update();
    // Stops the test on a wrong count, because the next check reads messages[0].
    ASSERT_EQ(errors.messages.size(), 1u) << c.text;
    EXPECT_NE(errors.messages[0].find(c.text), std::string::npos) << errors.messages[0];
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col)
        EXPECT_EQ(icp->GetMatrix()->GetElement(r, col), kept->GetElement(r, col));
    // The catcher is destroyed at the end of this pass while the transform lives on, so its
    // observer must go first.
    icp->RemoveAllObservers();
  }
}

TEST(IterativeClosestPoint, DeepCopyAndMakeTransform) {
  auto source = MakePoints({{0, 0, 0}});
  auto target = MakePoints({{1, 1, 1}});
  auto from = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  from->SetSource(source);
  from->SetTarget(target);
  // These settings differ from the defaults, so a value that was not copied would show up as the
  // default in the checks below.
  from->SetMaximumNumberOfIterations(1024);
  from->CheckMeanDistanceOn();
  from->SetMeanDistanceMode(1);
  from->SetMaximumMeanDistance(0.8);
  from->SetMaximumNumberOfLandmarks(25);
  from->StartByMatchingCentroidsOn();

  vtkSmartPointer<vtkAbstractTransform> made;
  // MakeTransform returns a new object whose reference belongs to the caller; TakeReference adopts
  // it without adding another, which would leak.
  made.TakeReference(from->MakeTransform());
  auto* copy = CIterativeClosestPointTransform::SafeDownCast(made);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, from.Get());
  copy->DeepCopy(from);
  EXPECT_EQ(copy->GetSource(), source.Get());
  EXPECT_EQ(copy->GetTarget(), target.Get());
  EXPECT_EQ(copy->GetMaximumNumberOfIterations(), 1024);
  EXPECT_EQ(copy->GetCheckMeanDistance(), 1);
  EXPECT_EQ(copy->GetMeanDistanceMode(), 1);
  EXPECT_DOUBLE_EQ(copy->GetMaximumMeanDistance(), 0.8);
  EXPECT_EQ(copy->GetMaximumNumberOfLandmarks(), 25);
  EXPECT_EQ(copy->GetStartByMatchingCentroids(), 0);  // deliberately not copied
}

TEST(IterativeClosestPoint, ModifiedTimeFollowsItsParts) {
  auto source = MakePoints({{0, 0, 0}});
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  icp->SetSource(source);
  vtkMTimeType t = icp->GetMTime();
  // VTK times come from one increasing counter, so a later Modified on the source exceeds the time
  // read before it.
  source->Modified();
  EXPECT_GT(icp->GetMTime(), t);
  t = icp->GetMTime();
  // Affine is not the default mode of vtkLandmarkTransform, so the setter really changes the value
  // and marks that object modified.
  icp->GetLandmarkTransform()->SetModeToAffine();
  EXPECT_GT(icp->GetMTime(), t);
}

TEST(IterativeClosestPoint, PrintSelfListsThePropertiesInOrder) {
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  std::ostringstream empty;
  icp->PrintSelf(empty, vtkIndent());
  EXPECT_NE(empty.str().find("Source: (none)\n"), std::string::npos);
  EXPECT_NE(empty.str().find("Target: (none)\n"), std::string::npos);
  EXPECT_NE(empty.str().find("Locator: (none)\n"), std::string::npos);
  EXPECT_NE(empty.str().find("MeanDistanceMode: RMS\n"), std::string::npos);

  icp->SetSource(MakePoints({{0, 0, 0}}));
  icp->SetMeanDistanceMode(1);
  std::ostringstream out;
  icp->PrintSelf(out, vtkIndent());
  const std::string text = out.str();
  size_t at = 0;
  for (const char* label :
       {"Source: 0x", "Target: (none)", "Locator: (none)", "MaximumNumberOfIterations: 50",
        "CheckMeanDistance: 0", "MeanDistanceMode: AbsoluteValue", "MaximumMeanDistance: 0.01",
        "MaximumNumberOfLandmarks: 64", "StartByMatchingCentroids: 0", "NumberOfIterations: 0",
        "MeanDistance: 0", "LandmarkTransform:\n"}) {
    // Each search starts at the previous match, which enforces the order and keeps short labels
    // honest: from the start of the text, "MeanDistance: 0" would already match inside
    // "CheckMeanDistance: 0".
    const size_t found = text.find(label, at);
    ASSERT_NE(found, std::string::npos) << label << "\n" << text;
    at = found;
  }
  std::ostringstream revision;
  icp->CollectRevisions(revision);
  EXPECT_EQ(revision.str(), "CIterativeClosestPointTransform $Revision: 1.1 $\n");
}

// A factory override proves that New goes through the object factory.
class CustomIcp : public CIterativeClosestPointTransform {
 public:
  static CustomIcp* New() {
    auto* result = new CustomIcp;
    // An object made with plain new needs this call to complete its VTK setup, as the standard New
    // macros do.
    result->InitializeObjectBase();
    return result;
  }
  vtkTypeMacro(CustomIcp, CIterativeClosestPointTransform);
};

class IcpFactory : public vtkObjectFactory {
 public:
  static IcpFactory* New() {
    auto* result = new IcpFactory;
    result->InitializeObjectBase();
    return result;
  }
  IcpFactory() {
    // Names the class to replace, the class that replaces it, a description, the enabled flag and
    // the function that creates the object.
    RegisterOverride("CIterativeClosestPointTransform", "CustomIcp", "test override", 1,
                     [] { return static_cast<vtkObject*>(CustomIcp::New()); });
  }
  // This and GetDescription are pure virtual in vtkObjectFactory, so a concrete factory has to
  // define both.
  const char* GetVTKSourceVersion() override { return VTK_SOURCE_VERSION; }
  const char* GetDescription() override { return "test factory"; }
};

TEST(IterativeClosestPoint, NewHonoursAnObjectFactoryOverride) {
  vtkSmartPointer<IcpFactory> factory;
  factory.TakeReference(IcpFactory::New());
  vtkObjectFactory::RegisterFactory(factory);
  auto icp = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  // Registration is global to the process, so the factory is removed as soon as one object has
  // been made; otherwise later tests would receive CustomIcp too.
  vtkObjectFactory::UnRegisterFactory(factory);
  EXPECT_STREQ(icp->GetClassName(), "CustomIcp");
  // With the factory gone, New falls back to the class itself.
  auto plain = vtkSmartPointer<CIterativeClosestPointTransform>::New();
  EXPECT_STREQ(plain->GetClassName(), "CIterativeClosestPointTransform");
}

}  // namespace

}  // namespace pixolt

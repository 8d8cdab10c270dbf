/*
 * Runs the whole generator on a small nadir flight and reads back the surface files it leaves on
 * disk. The VTP is checked for its origin, arrays, colours and view counts, then its heights are
 * compared with the control targets, which come from a separate truth file. The PLY is checked
 * through its text header only.
 */
#include "synth/surface_sampler.h"

#include <gtest/gtest.h>

#include <fstream>

#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/vtp_io.h"
#include "synth/synth.h"
#include "synth/synth_test_util.h"
#include "testing/test_env.h"

namespace pixolt {

namespace synth {
namespace {

TEST(SurfaceSamplerTest, TrueSurfaceIsADenseColouredCloudOfWhatThePhotographsSee) {
  pixolt::test::TempDir dir;
  Options o = test::SmallOptions(Layout::Nadir, dir.str(), 320, 240, 3);
  o.writeSurface = true;
  o.maxSurfacePoints = 40000;
  o.origin = {700000.0, 5000000.0, 120.0};
  const Result result = synth::Run(o);
  // An assertion, because the later checks mean nothing on a nearly empty cloud.
  ASSERT_GT(result.surfacePoints, 10000);
  EXPECT_LE(result.surfacePoints, 40000);

  geometry::VtpFileContent content;
  ASSERT_TRUE(geometry::ReadVtpPolyData((dir / "truth" / "surface.vtp").string(), content));
  EXPECT_EQ(content.origin, geometry::Point3(700000.0, 5000000.0, 120.0));
  vtkPolyData* cloud = content.polyData;
  ASSERT_EQ(cloud->GetNumberOfPoints(), result.surfacePoints);
  EXPECT_EQ(cloud->GetNumberOfVerts(), result.surfacePoints);
  auto* rgb = vtkUnsignedCharArray::SafeDownCast(cloud->GetPointData()->GetArray("RGB"));
  auto* views = vtkUnsignedCharArray::SafeDownCast(cloud->GetPointData()->GetArray("Views"));
  ASSERT_NE(rgb, nullptr);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(rgb->GetNumberOfComponents(), 3);
  ASSERT_NE(cloud->GetPointData()->GetArray("Normals"), nullptr);
  double colourRange[2];
  // Component 1 is green; GetRange fills in its smallest and largest value.
  rgb->GetRange(colourRange, 1);
  EXPECT_GT(colourRange[1] - colourRange[0], 100.0);  // textured, not one colour
  // Every 97th point is enough here, and zero cannot occur because the sampler drops points
  // without a view.
  for (vtkIdType i = 0; i < cloud->GetNumberOfPoints(); i += 97) EXPECT_GE(views->GetValue(i), 1);

  // The cloud lies on the same surface as the control points: its points around each target
  // have the target's height.
  const test::TruthFiles truth = test::ReadTruth(dir.path());
  const double spacing = result.surfaceSpacing;
  int checked = 0;
  for (const auto& [id, target] : truth.targets) {
    double sum = 0.0;
    int count = 0;
    for (vtkIdType i = 0; i < cloud->GetNumberOfPoints(); ++i) {
      double p[3];
      cloud->GetPoint(i, p);
      // Distance is measured in plan only, so height plays no part in choosing the points it is
      // then checked on. With a spacing of 0.1 m the circle has a radius of 0.15 m and holds about
      // seven points.
      if (std::hypot(p[0] - target.local.x(), p[1] - target.local.y()) > 1.5 * spacing) continue;
      sum += p[2];
      ++count;
    }
    // A target may have no sampled point near it, and the mean would then divide by zero.
    if (count == 0) continue;
    ++checked;
    EXPECT_NEAR(sum / count, target.local.z(), 0.1) << "around target " << id;
  }
  // Keeps the test from passing when every target was skipped.
  EXPECT_GE(checked, 3);

  // The PLY copy: same points, the origin in a comment.
  std::ifstream ply(dir / "truth" / "surface.ply", std::ios::binary);
  // The header of a binary PLY is plain text, so it can be read by lines up to end_header; the
  // binary points after it are left unread.
  std::string line, header;
  while (std::getline(ply, line) && line != "end_header") header += line + "\n";
  EXPECT_NE(header.find("format binary_little_endian"), std::string::npos) << header;
  EXPECT_NE(header.find("element vertex " + std::to_string(result.surfacePoints) + "\n"), std::string::npos)
      << header;
  // Shows that the writer found the colour array and stored it as bytes.
  EXPECT_NE(header.find("property uchar red"), std::string::npos) << header;
  EXPECT_NE(header.find("comment origin 700000.000000 5000000.000000 120.000000"), std::string::npos)
      << header;
}

}  // namespace
}  // namespace synth

}  // namespace pixolt

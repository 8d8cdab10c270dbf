#include "view3d/depth_snapshot.h"

#include <gtest/gtest.h>

#include <vtkCamera.h>
#include <vtkMatrix4x4.h>
#include <vtkSmartPointer.h>

namespace pixolt {

namespace {

constexpr std::array<double, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A 40 x 30 window, nothing drawn but the listed pixels (column, row from the bottom, depth).
CDepthSnapshot Snapshot(std::initializer_list<std::tuple<int, int, float>> drawn,
                        const std::array<double, 16>& worldToView = kIdentity) {
  const int w = 40, h = 30;
  std::vector<float> depth(w * h, 1.0f);
  for (auto [c, r, d] : drawn) depth[r * w + c] = d;
  CDepthSnapshot snapshot;
  snapshot.Set(w, h, std::move(depth), worldToView);
  return snapshot;
}

// The normalised view point of a pixel centre, with the identity transform the world point.
geometry::Point3 PixelCentre(int column, int row, float depth) {
  return geometry::Point3((column + 0.5) / 20.0 - 1.0, (row + 0.5) / 15.0 - 1.0, 2.0 * depth - 1.0);
}

TEST(DepthSnapshotTest, PixelUnderTheCursorCountsFromTheTopLeft) {
  const CDepthSnapshot snapshot = Snapshot({{10, 20, 0.25f}});
  // Row 20 from the bottom is y = 30 - 1 - 20 = 9 from the top.
  const auto picked = snapshot.PickWorldPoint(10, 9);
  ASSERT_TRUE(picked);
  EXPECT_NEAR((*picked - PixelCentre(10, 20, 0.25f)).norm(), 0.0, 1e-9);
  EXPECT_FALSE(snapshot.PickWorldPoint(10, 20));
}

TEST(DepthSnapshotTest, RingSearchReachesSixPixelsAndNoFurther) {
  const CDepthSnapshot snapshot = Snapshot({{20, 15, 0.5f}});
  const int y = 30 - 1 - 15;
  for (int off : {1, 4, 6}) {
    EXPECT_TRUE(snapshot.PickWorldPoint(20 + off, y)) << off;
    EXPECT_TRUE(snapshot.PickWorldPoint(20 - off, y - off)) << off;  // the rings are squares
  }
  for (int off : {7, 9}) {
    EXPECT_FALSE(snapshot.PickWorldPoint(20 + off, y)) << off;
    EXPECT_FALSE(snapshot.PickWorldPoint(20, y + off)) << off;
  }
  // What is found is the drawn pixel itself, not the cursor position.
  EXPECT_NEAR((*snapshot.PickWorldPoint(24, y) - PixelCentre(20, 15, 0.5f)).norm(), 0.0, 1e-9);
}

TEST(DepthSnapshotTest, InnermostRingWinsThenLowestRowThenLowestColumn) {
  // Around (20, 15): ring 2 has two pixels, ring 3 one; the lower row of ring 2 wins.
  const CDepthSnapshot snapshot = Snapshot({{21, 12, 0.1f}, {22, 17, 0.2f}, {18, 13, 0.3f}, {22, 13, 0.4f}});
  const auto picked = snapshot.PickWorldPoint(20, 30 - 1 - 15);
  ASSERT_TRUE(picked);
  EXPECT_NEAR((*picked - PixelCentre(18, 13, 0.3f)).norm(), 0.0, 1e-9);
}

TEST(DepthSnapshotTest, EdgesAndEmptySnapshots) {
  const CDepthSnapshot snapshot = Snapshot({{0, 0, 0.5f}});
  EXPECT_TRUE(snapshot.PickWorldPoint(-3, 32));  // outside the window, ring still reaches it
  EXPECT_FALSE(snapshot.PickWorldPoint(-100, -100));
  EXPECT_FALSE(snapshot.PickWorldPoint(39, 0));
  EXPECT_FALSE(CDepthSnapshot().PickWorldPoint(0, 0));
  // A pixel at the end of a row is not taken for one at the start of the next.
  const CDepthSnapshot wrap = Snapshot({{0, 20, 0.5f}});
  EXPECT_FALSE(wrap.PickWorldPoint(40, 30 - 1 - 19));
}

TEST(DepthSnapshotTest, ClearedRectangleHoldsNoGeometry) {
  CDepthSnapshot snapshot = Snapshot({{2, 2, 0.5f}, {30, 20, 0.5f}});
  snapshot.ClearRect(0, 0, 8, 6);
  EXPECT_FALSE(snapshot.PickWorldPoint(2, 27));
  EXPECT_TRUE(snapshot.PickWorldPoint(30, 9));
}

TEST(DepthSnapshotTest, UnprojectsThroughAPerspectiveCamera) {
  auto camera = vtkSmartPointer<vtkCamera>::New();
  camera->SetPosition(3, -40, 25);
  camera->SetFocalPoint(2, 1, 0);
  camera->SetViewUp(0, 0, 1);
  camera->SetClippingRange(5, 200);
  const double aspect = 40.0 / 30.0;
  vtkMatrix4x4* m = camera->GetCompositeProjectionTransformMatrix(aspect, -1, 1);
  std::array<double, 16> worldToView;
  for (int i = 0; i < 16; ++i) worldToView[i] = m->GetElement(i / 4, i % 4);

  // Where a world point lands, with its exact depth: picking that pixel gives the point back up
  // to the half pixel between the point and the pixel centre.
  const geometry::Point3 world(4.5, 3.0, 1.0);
  CDepthSnapshot probe;
  probe.Set(1, 1, {1.0f}, worldToView);
  const geometry::Point3 view = probe.WorldToView(world);
  const int column = static_cast<int>((view.x() + 1) * 20.0);
  const int row = static_cast<int>((view.y() + 1) * 15.0);
  const float depth = static_cast<float>((view.z() + 1) / 2);
  const CDepthSnapshot snapshot = Snapshot({{column, row, depth}}, worldToView);
  const auto picked = snapshot.PickWorldPoint(column + 3, 30 - 1 - row);
  ASSERT_TRUE(picked);
  const double distance = (geometry::Point3(3, -40, 25) - world).norm();
  const double pixelSize = 2 * distance * std::tan(camera->GetViewAngle() * M_PI / 360.0) / 30.0;
  EXPECT_LT((*picked - world).norm(), pixelSize);
  EXPECT_NEAR((probe.ViewToWorld(view) - world).norm(), 0.0, 1e-6);
}

}  // namespace

}  // namespace pixolt

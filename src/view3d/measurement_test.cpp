/*
 * Checks the measuring tool without rendering: the read-out is compared for fixed point lists, and
 * the actors on a bare renderer are counted as points are added, rescaled and removed.
 */
#include "view3d/measurement.h"

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkActor2DCollection.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>
#include <vtkTextActor.h>

namespace pixolt {

namespace view3d {
namespace {

using geometry::Point3;

TEST(MeasurementTest, ReadoutGivesTheLastSegmentAndTheTotal) {
  struct Case {
    std::vector<Point3> points;
    const char* text;
  };
  // Lists of no point or one have no segment and give the bare prompt. The third point makes last
  // and total differ: 12 against 5 + 12 = 17.
  const Case cases[] = {
      {{}, "DISTANCE (shift + click to add point): "},
      {{Point3(0, 0, 0)}, "DISTANCE (shift + click to add point): "},
      {{Point3(0, 0, 0), Point3(3, 4, 0)},
       "DISTANCE (shift + click to add point):  last  5.000 - total  5.000"},
      {{Point3(0, 0, 0), Point3(3, 4, 0), Point3(3, 4, 12)},
       "DISTANCE (shift + click to add point):  last  12.000 - total  17.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(MeasureReadout(c.points), c.text);
}

TEST(MeasurementTest, PolylineAndMarkersFollowThePointsAndGoOnStop) {
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  CMeasurement m(renderer);
  m.Start();
  EXPECT_EQ(renderer->GetActors2D()->GetNumberOfItems(), 1);
  m.AddPoint(Point3(0, 0, 0), 0.5);
  EXPECT_EQ(m.GetMarkers().size(), 1u);
  EXPECT_STREQ(m.GetText()->GetInput(), "DISTANCE (shift + click to add point): ");
  m.AddPoint(Point3(3, 4, 0), 0.5);
  m.AddPoint(Point3(3, 4, 12), 0.5);
  ASSERT_NE(m.GetPolylineActor(), nullptr);
  auto* line = vtkPolyData::SafeDownCast(m.GetPolylineActor()->GetMapper()->GetInput());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetNumberOfPoints(), 3);
  // The polyline is one cell through all the points, not one cell per segment.
  EXPECT_EQ(line->GetNumberOfLines(), 1);
  EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 4);  // the polyline and three markers
  EXPECT_EQ(m.GetMarkers()[2]->GetPosition()[2], 12.0);
  m.SetMarkerScale(2.0);
  EXPECT_EQ(m.GetMarkers()[0]->GetScale()[0], 2.0);
  EXPECT_STREQ(m.GetText()->GetInput(),
               "DISTANCE (shift + click to add point):  last  12.000 - total  17.000");

  // Starting again begins an empty measurement.
  m.Start();
  // The restart must take the polyline and markers out of the renderer, not just forget them. The
  // read-out is a 2D actor and so is not in this count.
  EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 0);
  EXPECT_TRUE(m.GetPoints().empty());
  m.Stop();
  EXPECT_EQ(renderer->GetActors2D()->GetNumberOfItems(), 0);
  EXPECT_EQ(m.GetText(), nullptr);
}

}  // namespace
}  // namespace view3d

}  // namespace pixolt

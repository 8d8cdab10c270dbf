/*
 * Writes poly data to a temporary folder and reads it back, comparing geometry, colours and
 * recorded values exactly. One test makes a full round trip and then overwrites the same file with
 * fewer values, to show that nothing old survives. The other provokes write and read failures and
 * checks that the target file and the caller's result stay as they were. MakeCloud supplies
 * repeatable data and ExpectSameCloud compares it point by point.
 */
#include "geometry/vtp_io.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnsignedCharArray.h>

#include <filesystem>

#include "testing/test_env.h"

namespace pixolt {

namespace {

// A coloured cloud as the reconstruction makes them: vertex cells and "RGB".
vtkSmartPointer<vtkPolyData> MakeCloud(int n) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default; doubles let the exact comparison cover full precision.
  points->SetDataTypeToDouble();
  auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
  rgb->SetName("RGB");
  rgb->SetNumberOfComponents(3);
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  for (int i = 0; i < n; ++i) {
    // Many of these values have no exact binary or short decimal form, so rounding or narrowing on
    // the way through the file would show.
    points->InsertNextPoint(0.1 * i, -1e5 / (i + 3.0), 7.0 / 3.0 * i);
    // The remainders keep each colour within a byte: point 300 gets (44, 132, 211).
    rgb->InsertNextTuple3(i % 256, (3 * i) % 256, 255 - i % 256);
    const vtkIdType id = i;
    verts->InsertNextCell(1, &id);
  }
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(points);
  cloud->SetVerts(verts);
  cloud->GetPointData()->SetScalars(rgb);
  return cloud;
}

void ExpectSameCloud(vtkPolyData* a, vtkPolyData* b) {
  // A failed ASSERT leaves only this function, and the calling test runs on. The counts come first
  // because the loop indexes both clouds by the size of `a`.
  ASSERT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints());
  ASSERT_EQ(a->GetNumberOfVerts(), b->GetNumberOfVerts());
  auto* ca = vtkUnsignedCharArray::SafeDownCast(a->GetPointData()->GetArray("RGB"));
  auto* cb = vtkUnsignedCharArray::SafeDownCast(b->GetPointData()->GetArray("RGB"));
  ASSERT_TRUE(ca && cb);
  ASSERT_EQ(cb->GetNumberOfComponents(), 3);
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i) {
    double pa[3], pb[3];
    a->GetPoint(i, pa);
    b->GetPoint(i, pb);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(pa[k], pb[k]);
      // Colours lie one after another, three per point: the green of point 2 is value 3 * 2 + 1 =
      // 7.
      EXPECT_EQ(ca->GetValue(3 * i + k), cb->GetValue(3 * i + k));
    }
  }
}

TEST(VtpIo, WritesAndReadsBackGeometryColoursAndRecordedValues) {
  pixolt::test::TempDir dir;
  const std::string path = (dir / "model.vtp").string();
  auto cloud = MakeCloud(1000);
  // A field the caller already had stays; a stale origin is replaced.
  auto note = vtkSmartPointer<vtkDoubleArray>::New();
  note->SetName("Note");
  note->InsertNextValue(42);
  cloud->GetFieldData()->AddArray(note);
  auto stale = vtkSmartPointer<vtkDoubleArray>::New();
  stale->SetName("Origin");
  stale->SetNumberOfComponents(3);
  stale->InsertNextTuple3(1, 1, 1);
  cloud->GetFieldData()->AddArray(stale);

  // Size and fraction need doubles: floats near 5.4 million are 0.5 apart and would lose the .75.
  const geometry::Point3 origin(512345.125, 5401234.75, 312.5);
  const geometry::Point3 centre(1.5, -2.25, 3.0 / 7.0);
  const geometry::Matrix3 rotation = geometry::Matrix3::FromEulerAnglesXYZ(0.1, 0.2, -0.3);
  ASSERT_TRUE(
      geometry::WriteVtpPolyData(cloud, path, origin, 2, centre, geometry::VtpMatrix::From(rotation)));
  // The caller's data are not changed by the writer.
  EXPECT_EQ(cloud->GetFieldData()->GetNumberOfArrays(), 2);
  // The stale origin was replaced in the file only; the caller still has its own.
  EXPECT_EQ(cloud->GetFieldData()->GetArray("Origin")->GetComponent(0, 0), 1.0);

  geometry::VtpFileContent back;
  ASSERT_TRUE(geometry::ReadVtpPolyData(path, back));
  ExpectSameCloud(cloud, back.polyData);
  EXPECT_EQ(back.origin, origin);
  // An empty optional compares unequal to 2, so a missing value fails here as well.
  EXPECT_EQ(back.representation, 2);
  ASSERT_TRUE(back.centre);
  EXPECT_EQ(*back.centre, centre);
  ASSERT_TRUE(back.matrix);
  EXPECT_EQ(back.matrix->nSize, 3);
  EXPECT_EQ(back.matrix->ToMatrix3(), rotation);
  EXPECT_TRUE(back.polyData->GetFieldData()->GetArray("Note"));
  // The recorded origin moves to back.origin and must not also remain as a field array.
  EXPECT_FALSE(back.polyData->GetFieldData()->GetArray("Origin"));

  // Overwritten without the optional values and with a 4x4 matrix; no temporary files remain.
  Eigen::Matrix4d transform = Eigen::Matrix4d::Identity();
  transform(0, 3) = 10;
  // Replaces the very file that back.polyData was read from, so the reader must hold its data in
  // memory.
  ASSERT_TRUE(geometry::WriteVtpPolyData(back.polyData, path, geometry::Point3(), std::nullopt, std::nullopt,
                                         geometry::VtpMatrix::From(transform)));
  geometry::VtpFileContent again;
  ASSERT_TRUE(geometry::ReadVtpPolyData(path, again));
  EXPECT_EQ(again.origin, geometry::Point3(0, 0, 0));
  EXPECT_FALSE(again.representation);
  EXPECT_FALSE(again.centre);
  ASSERT_TRUE(again.matrix);
  EXPECT_EQ(again.matrix->ToMatrix4(), transform);
  ExpectSameCloud(cloud, again.polyData);
  // A single entry means only the model is left; a forgotten temporary file in this folder would
  // make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(VtpIo, FailuresLeaveTheOldFileAndReportFalse) {
  pixolt::test::TempDir dir;
  const std::string path = (dir / "model.vtp").string();
  auto cloud = MakeCloud(5000);
  ASSERT_TRUE(geometry::WriteVtpPolyData(cloud, path, geometry::Point3(1, 2, 3)));
  // The whole file is kept for a byte comparison after the failed writes, and as the source of the
  // truncated one.
  const std::string good = pixolt::test::ReadFile(path);

  EXPECT_FALSE(geometry::WriteVtpPolyData(nullptr, path, geometry::Point3()));
  // Missing folders are not created for the caller; the write fails.
  EXPECT_FALSE(
      geometry::WriteVtpPolyData(cloud, (dir / "no" / "such" / "m.vtp").string(), geometry::Point3()));
  EXPECT_EQ(pixolt::test::ReadFile(path), good);

  geometry::VtpFileContent content;
  EXPECT_FALSE(geometry::ReadVtpPolyData((dir / "absent.vtp").string(), content));
  // Half of the file still opens like a proper one, so the reader has to notice the damage further
  // on.
  pixolt::test::WriteFile(dir / "truncated.vtp", good.substr(0, good.size() / 2));
  EXPECT_FALSE(geometry::ReadVtpPolyData((dir / "truncated.vtp").string(), content));
  pixolt::test::WriteFile(dir / "text.vtp", "not a model");
  EXPECT_FALSE(geometry::ReadVtpPolyData((dir / "text.vtp").string(), content));
  // The same `content` went through all three failed reads, and none may have filled it.
  EXPECT_FALSE(content.polyData);
}

}  // namespace

}  // namespace pixolt

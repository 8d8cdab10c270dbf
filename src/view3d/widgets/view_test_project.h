#pragma once
// The project that the 3D view's GUI tests open.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "view3d/view3d_test_fixture.h"

namespace pixolt {

namespace test {

// "proj" in `dir`: a coloured 10 x 10 cloud rising from z = 0 to 2 along x (red at x = 0, green
// at x = 10) as the target model, and three oriented cameras on the plane z = 15 above it, their
// scaled orientations equal to the bundle's as after a bundle. Returns the project file's path.
inline std::string MakeThreeCameraProject(const std::filesystem::path& dir) {
  EXPECT_TRUE(MakeTestPassport().Save((dir / "cam.bcc").string()));
  CPixoltDoc maker;
  maker.SetPathName((dir / "proj.pxo").string(), false);
  EXPECT_TRUE(maker.LoadPassport((dir / "cam.bcc").string()));
  maker.m_strPassportFile = "cam.bcc";
  const geometry::Point3 centres[3] = {{1, 1, 15}, {5, 9, 15}, {9, 2, 15}};
  for (int i = 0; i < 3; ++i) {
    CPixoltImage image(&maker, (dir / ("IMG_" + std::to_string(i) + ".tif")).string());
    image.m_bOriented = 1;
    image.m_pOrientation = std::make_unique<COrientation>(1);
    image.m_pOrientation->SetN(centres[i]);
    image.m_pOrientationT = std::make_unique<COrientation>(*image.m_pOrientation);
    maker.m_arrImages.push_back(std::move(image));
  }
  EXPECT_TRUE(maker.DoFileSave());
  EXPECT_TRUE(WriteCloud(MakeGridCloud(120, 0, 2), maker.GetTargetModelPath()));
  return maker.GetPathName();
}

}  // namespace test

}  // namespace pixolt

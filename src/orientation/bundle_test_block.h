#pragma once
// A small oriented block for the tests of the bundle files: a project in a temporary folder
// with an ideal 640 x 480 camera (focal length 800 pixels), four cameras 30 m above a rolling
// field, and the result file and image list the engine would leave for it.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_files.h"
#include "geometry/bundle_result.h"
#include "geometry/geometry_test_util.h"
#include "passport/camera_passport.h"
#include "project/bundle_orientations.h"
#include "project/pixolt_doc.h"
#include "testing/test_env.h"

namespace pixolt {

namespace orientation::test {

// Result file text of the cameras and points, written as the engine writes it.
inline std::string ComposeResultText(const std::vector<geometry::BundleCamera>& cameras,
                                     const std::vector<geometry::BundlePoint>& points) {
  std::string text =
      "# Bundle file v0.3\n" + std::to_string(cameras.size()) + " " + std::to_string(points.size()) + "\n";
  char line[256];
  auto add3 = [&](double a, double b, double c) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", a, b, c);
    text += line;
  };
  for (const geometry::BundleCamera& cam : cameras) {
    add3(cam.focal, cam.k1, cam.k2);
    for (int r = 0; r < 3; ++r) add3(cam.R(r, 0), cam.R(r, 1), cam.R(r, 2));
    add3(cam.position.x(), cam.position.y(), cam.position.z());
  }
  for (const geometry::BundlePoint& pt : points) {
    add3(pt.position.x(), pt.position.y(), pt.position.z());
    text +=
        std::to_string(pt.rgb[0]) + " " + std::to_string(pt.rgb[1]) + " " + std::to_string(pt.rgb[2]) + "\n";
    text += std::to_string(pt.views.size());
    for (const geometry::BundleView& v : pt.views) {
      std::snprintf(line, sizeof line, " %d %d %.17g %.17g", v.image, v.feature, v.x, v.y);
      text += line;
    }
    text += "\n";
  }
  return text;
}

class TestBlock {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  TestBlock() {
    doc.SetPathName((dir / "proj.pxo").string(), false);
    auto ideal = std::make_unique<CBCCCameraPassport>();
    ideal->m_strCameraName = "TestCam";
    ideal->m_strCameraSN = "SN7";
    ideal->m_strDate = "01-02-2020";
    ideal->m_nWidth = kWidth;
    ideal->m_nHeight = kHeight;
    ideal->m_dPPX = kWidth / 2.0;
    ideal->m_dPPY = kHeight / 2.0;
    ideal->m_dPixelSize = 0.01;
    ideal->m_dFocal = 8.0;
    doc.m_pIdealPassport = std::move(ideal);

    const geometry::Point3 centres[4] = {{-8, -6, 30}, {8, -6, 31}, {8, 6, 29}, {-8, 6, 30}};
    for (int i = 0; i < 4; ++i) {
      const geometry::Point3& c = centres[i];
      // Camera 0 looks straight down at the first field point: that point is its image centre.
      const geometry::Point3 target =
          i == 0 ? geometry::Point3(c.x(), c.y(), 0.3) : geometry::Point3(0.2 * c.x(), 0.2 * c.y(), 0);
      cameras.push_back(geometry::test::LookAt(c, target, geometry::Vector3(0, 1, 0)));
      AddImage("img" + std::to_string(i));
    }
    field.push_back(geometry::Point3(-8, -6, 0.3));
    for (int i = 0; i < 40; ++i) {
      const int column = i % 8, row = i / 8;  // a grid of 8 columns
      const double x = -10.0 + column * 2.8, y = -7.5 + row * 3.5;
      field.emplace_back(x, y, 0.8 * std::sin(0.4 * x) + 0.5 * std::cos(0.3 * y));
    }
  }

  void AddImage(const std::string& title) {
    CPixoltImage img;
    img.m_pDoc = &doc;
    img.m_strName = title;
    img.m_strPath = CPixoltImage::PathForTitle(doc.GetProjectFolder(), title);
    doc.m_arrImages.push_back(img);
  }

  // The result of the true block: every camera oriented, every field point with its views in
  // all cameras (image-centred, y up), colour (i, 2i, 3i).
  geometry::BundleResult TrueResult() const {
    geometry::BundleResult result;
    for (const COrientation& o : cameras) {
      geometry::BundleCamera cam;
      cam.focal = 800.0;
      cam.R = o.GetRotMat().Transposed();  // the file holds world to camera
      cam.position = o.GetN();
      result.cameras.push_back(cam);
    }
    for (std::size_t i = 0; i < field.size(); ++i) {
      geometry::BundlePoint pt;
      pt.position = field[i];
      pt.rgb = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                static_cast<std::uint8_t>(3 * i)};
      for (int c = 0; c < static_cast<int>(cameras.size()); ++c) {
        geometry::Point2 fid;
        if (!cameras[static_cast<std::size_t>(c)].Pt3dToFid(field[i], fid)) continue;
        pt.views.push_back({c, static_cast<int>(100 * i) + c, fid.x(), fid.y()});
      }
      result.points.push_back(pt);
    }
    return result;
  }

  std::string ResultPath() const { return doc.GetProjectFilePath("", "bro"); }
  std::string ImageListPath() const { return doc.GetProjectFilePath("", "iml"); }

  void WriteResult(const geometry::BundleResult& result) const {
    pixolt::test::WriteFile(ResultPath(), ComposeResultText(result.cameras, result.points));
  }
  void WriteImageList() const {
    std::vector<std::string> paths;
    for (const CPixoltImage& img : doc.m_arrImages) paths.push_back(img.GetPath());
    pixolt::engine::WriteImageList(ImageListPath(), paths);
  }
  // Result file, image list, and the orientations read back as after a bundle.
  void Orient() {
    WriteResult(TrueResult());
    WriteImageList();
    project::ReadBundleOrientations(doc, ResultPath());
  }

  pixolt::test::TempDir dir;
  CPixoltDoc doc;
  std::vector<COrientation> cameras;  // the truth, with the ideal camera's interior
  std::vector<geometry::Point3> field;
};

}  // namespace orientation::test

}  // namespace pixolt

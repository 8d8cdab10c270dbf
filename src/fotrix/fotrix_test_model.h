#pragma once
// A small Fotrix model for tests and fuzz seeds: a camera 100 m above the ground plane z = 0
// looking straight down, its photograph, and the plane's points every `spacing` pixels.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "fotrix/fotrix_model.h"

namespace pixolt {

namespace fotrix::test {

inline FotrixModel PlaneModel(int width = 64, int height = 48, int spacing = 4) {
  FotrixModel m;
  m.projectName = "Site";
  m.imageTitle = "img_0001";
  m.modelTitle = "model_001_img_0001-002";
  m.origin = geometry::Point3(500000.0, 4500000.0, 200.0);
  m.orientation.SetInterior(width, height, 2.0 * width, width / 2.0, height / 2.0);
  m.orientation.SetN(geometry::Point3(10.0, 20.0, 100.0));
  geometry::Matrix3 down = geometry::Matrix3::Identity();  // camera axes = world axes: looks along -z
  m.orientation.SetRotMat(down);
  cv::Mat photo(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) photo.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(4 * x), uchar(5 * y), 128);
  cv::imencode(".jpg", photo, m.photo);
  for (int y = spacing / 2; y < height; y += spacing)
    for (int x = spacing / 2; x < width; x += spacing) {
      FotrixPoint p;
      const geometry::Vector3 ray = m.orientation.PixToVec3d(geometry::Point2(x, y));
      p.position = geometry::Point3(m.orientation.GetN() - ray * (m.orientation.GetN().z() / ray.z()));
      p.rgb[0] = uchar(x);
      p.rgb[1] = uchar(y);
      p.rgb[2] = 7;
      m.points.push_back(p);
    }
  return m;
}

}  // namespace fotrix::test

}  // namespace pixolt

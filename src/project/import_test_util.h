#pragma once
// Fixtures of the import and images-pane tests: photographs drawn with OpenCV, passports of
// their raster, and a project of one passport in a temporary folder.

#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "passport/camera_passport.h"
#include "project/pixolt_doc.h"
#include "testing/test_env.h"

namespace pixolt {

namespace test {

// A photograph with smooth shading and a few shapes (JPEG keeps it close to the original).
inline cv::Mat DrawPhotograph(int width, int height, int seed = 0) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(60 + 120 * x / width), static_cast<uchar>(50 + 100 * y / height),
                    static_cast<uchar>(90 + (seed * 37) % 120));
  cv::circle(image, {width / 3, height / 2}, height / 6, cv::Scalar(20, 200, 240), cv::FILLED);
  cv::rectangle(image, cv::Rect(width / 2, height / 4, width / 4, height / 3), cv::Scalar(230, 40, 60),
                cv::FILLED);
  return image;
}

inline std::string WritePhotograph(const std::filesystem::path& path, const cv::Mat& image) {
  std::filesystem::create_directories(path.parent_path());
  if (!cv::imwrite(path.string(), image, {cv::IMWRITE_JPEG_QUALITY, 95})) return "";
  return path.string();
}

// An ideal camera of the raster: principal point at the centre, no distortion.
inline CBCCCameraPassport IdealPassport(int width, int height) {
  CBCCCameraPassport p;
  p.m_strCameraName = "ImportCam";
  p.m_nNominalFocal = 8;
  p.m_nWidth = width;
  p.m_nHeight = height;
  const int centreX = width / 2, centreY = height / 2;  // the import's integer-half centre
  p.m_dPPX = centreX;
  p.m_dPPY = centreY;
  p.m_dPixelSize = 0.01;
  p.m_dFocal = 8.0;
  return p;
}

// A saved project "proj" in `folder` with the passport copied in as "cam.bcc".
inline std::unique_ptr<CPixoltDoc> MakeProject(const std::filesystem::path& folder,
                                               const CCameraPassport& passport) {
  std::filesystem::create_directories(folder);
  if (!passport.Save((folder / "cam.bcc").string())) return nullptr;
  auto doc = std::make_unique<CPixoltDoc>();
  doc->SetPathName((folder / "proj.pxo").string(), false);
  doc->m_strPassportFile = "cam.bcc";
  if (!doc->LoadPassport((folder / "cam.bcc").string()) || !doc->DoFileSave()) return nullptr;
  return doc;
}

// Mean absolute difference per channel value.
inline double MeanAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  const cv::Scalar mean = cv::mean(diff);
  return (mean[0] + mean[1] + mean[2] + mean[3]) / a.channels();
}

}  // namespace test

}  // namespace pixolt

#pragma once
// Helpers for the synthesiser's tests (header only: the tests are its only users): small runs,
// readers of the truth files written independently of the writers, and a target locator by
// template matching.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/math_types.h"
#include "synth/options.h"
#include "synth/truth_files.h"

namespace pixolt {

namespace synth::test {

// A quick run: small raster with the default field of view, few photographs, no surface.
inline Options SmallOptions(Layout layout, const std::string& outDir, int width = 640, int height = 480,
                            int images = 3) {
  return QuickOptions(layout, outDir, width, height, images);
}

struct CameraRecord {
  std::string name;
  geometry::Point3 centre;
  geometry::Matrix3 rotation;  // camera to world
};

struct PixelRecord {
  int id = 0;
  std::string image;
  Eigen::Vector2d pixel;
};

struct TargetRecord {
  Eigen::Vector3d local, u, v;
  double size = 0.0;
};

struct TruthFiles {
  std::array<double, 3> origin{};
  std::vector<CameraRecord> cameras;
  std::map<int, Eigen::Vector3d> gcps;  // georeferenced, from gcp.txt
  std::vector<PixelRecord> pixels;
  std::map<int, TargetRecord> targets;  // from scene.json
};

inline std::vector<std::string> SplitCommas(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  return fields;
}

inline Eigen::Vector3d ReadVector3(const cv::FileNode& node) {
  std::vector<double> v;
  node >> v;
  EXPECT_EQ(v.size(), 3u);
  v.resize(3);
  return Eigen::Vector3d(v[0], v[1], v[2]);
}

// Reads OUTDIR/truth; malformed content fails the running test.
inline TruthFiles ReadTruth(const std::filesystem::path& outDir) {
  TruthFiles truth;
  const std::filesystem::path dir = outDir / "truth";
  {
    const CamerasFile file = ReadCamerasFile((dir / "cameras.txt").string());
    EXPECT_TRUE(file.hasOrigin);
    truth.origin = file.origin;
    for (const ImageTruth& image : file.images) {
      CameraRecord c;
      c.name = image.name;
      c.centre = image.orientation.GetN();
      const std::array<double, 9> rows = image.orientation.GetRotMatRows();
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) c.rotation(r, k) = rows[3 * r + k];
      truth.cameras.push_back(c);
    }
  }
  {
    std::ifstream in(dir / "gcp.txt");
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
      const auto f = SplitCommas(line);
      EXPECT_EQ(f.size(), 4u) << line;
      if (f.size() != 4) continue;
      std::size_t used = 0;
      const int id = std::stoi(f[0], &used);
      EXPECT_EQ(used, f[0].size()) << "ID must be an integer: " << line;
      truth.gcps[id] = Eigen::Vector3d(std::stod(f[1]), std::stod(f[2]), std::stod(f[3]));
    }
  }
  {
    std::ifstream in(dir / "gcp_pixels.txt");
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto f = SplitCommas(line);
      EXPECT_EQ(f.size(), 4u) << line;
      if (f.size() != 4) continue;
      truth.pixels.push_back({std::stoi(f[0]), f[1], Eigen::Vector2d(std::stod(f[2]), std::stod(f[3]))});
    }
  }
  {
    cv::FileStorage fs((dir / "scene.json").string(), cv::FileStorage::READ);
    EXPECT_TRUE(fs.isOpened());
    for (const cv::FileNode& node : fs["control_points"]) {
      TargetRecord t;
      t.local = ReadVector3(node["local"]);
      t.u = ReadVector3(node["axis_u"]);
      t.v = ReadVector3(node["axis_v"]);
      t.size = double(node["size_m"]);
      truth.targets[int(node["id"])] = t;
    }
  }
  return truth;
}

inline cv::Mat ReadGray(const std::filesystem::path& path) {
  const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
  EXPECT_FALSE(bgr.empty()) << path;
  cv::Mat gray, result;
  if (bgr.empty()) return result;
  cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
  gray.convertTo(result, CV_32F);
  return result;
}

// Finds the centre of a checkered target near `expected`. `axisU` and `axisV` are the pixel
// offsets of half a target side along the target's axes (white where both coordinates have the
// same sign). The template covers the target's inner half, drawn with 4 x 4 samples per pixel
// and centred on an integer pixel; the match peak is refined by a parabola in x and in y.
// nullopt when the target is not fully inside the image or matches poorly (partly hidden).
inline std::optional<Eigen::Vector2d> LocateTarget(const cv::Mat& gray, const Eigen::Vector2d& expected,
                                                   const Eigen::Vector2d& axisU, const Eigen::Vector2d& axisV,
                                                   int radius) {
  Eigen::Matrix2d axes;
  axes.col(0) = axisU;
  axes.col(1) = axisV;
  if (std::abs(axes.determinant()) < 4.0) return std::nullopt;  // too small or seen edge-on
  const Eigen::Matrix2d inverse = axes.inverse();
  // Bounding box of the inner half (target coordinates within +-0.5 of the half side).
  const double extentX = 0.5 * (std::abs(axisU.x()) + std::abs(axisV.x()));
  const double extentY = 0.5 * (std::abs(axisU.y()) + std::abs(axisV.y()));
  const int hx = std::max(2, int(extentX)), hy = std::max(2, int(extentY));
  cv::Mat templ(2 * hy + 1, 2 * hx + 1, CV_32F);
  for (int y = -hy; y <= hy; ++y) {
    for (int x = -hx; x <= hx; ++x) {
      double sum = 0.0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Eigen::Vector2d ab =
              inverse * Eigen::Vector2d(x + (sx + 0.5) / 4.0 - 0.5, y + (sy + 0.5) / 4.0 - 0.5);
          sum += ((ab.x() >= 0.0) == (ab.y() >= 0.0)) ? 1.0 : 0.0;
        }
      }
      templ.at<float>(y + hy, x + hx) = float(sum / 16.0);
    }
  }
  const int cx = int(std::lround(expected.x())), cy = int(std::lround(expected.y()));
  const int fullX = int(std::ceil(std::abs(axisU.x()) + std::abs(axisV.x()))) + 2;
  const int fullY = int(std::ceil(std::abs(axisU.y()) + std::abs(axisV.y()))) + 2;
  if (cx - fullX - radius < 0 || cy - fullY - radius < 0 || cx + fullX + radius >= gray.cols ||
      cy + fullY + radius >= gray.rows) {
    return std::nullopt;
  }
  const cv::Rect window(cx - hx - radius, cy - hy - radius, 2 * (hx + radius) + 1, 2 * (hy + radius) + 1);
  cv::Mat score;
  cv::matchTemplate(gray(window), templ, score, cv::TM_CCOEFF_NORMED);
  double best = 0.0;
  cv::Point at;
  cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
  if (best < 0.8 || at.x == 0 || at.y == 0 || at.x == score.cols - 1 || at.y == score.rows - 1)
    return std::nullopt;
  auto refine = [](float a, float b, float c) {
    const float d = a - 2.0f * b + c;
    return d < 0.0f ? 0.5f * (a - c) / d : 0.0f;
  };
  const double dx =
      refine(score.at<float>(at.y, at.x - 1), score.at<float>(at.y, at.x), score.at<float>(at.y, at.x + 1));
  const double dy =
      refine(score.at<float>(at.y - 1, at.x), score.at<float>(at.y, at.x), score.at<float>(at.y + 1, at.x));
  return Eigen::Vector2d(window.x + at.x + dx + hx, window.y + at.y + dy + hy);
}

}  // namespace synth::test

}  // namespace pixolt

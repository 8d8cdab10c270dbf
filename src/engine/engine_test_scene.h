#pragma once
// Test fixture: photographs of a textured room corner (floor and two walls) rendered by ray
// casting from cameras on an arc, with the true poses. Header-only: used by tests alone.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace pixolt {

namespace engine::test {

struct SceneCamera {
  Eigen::Matrix3d R;  // world to camera, x right, y down, z forward
  Eigen::Vector3d C;  // centre
};

// Smooth value noise in [0, 1] over several octaves; the seed picks the pattern.
inline double ValueNoise(double u, double v, std::uint32_t seed) {
  auto hash = [seed](int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xffff) / 65535.0;
  };
  double sum = 0.0, norm = 0.0, amp = 1.0, freq = 4.0;
  for (int o = 0; o < 5; ++o) {
    const double x = u * freq, y = v * freq;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double a = hash(x0, y0 + o * 1000), b = hash(x0 + 1, y0 + o * 1000);
    const double c = hash(x0, y0 + 1 + o * 1000), d = hash(x0 + 1, y0 + 1 + o * 1000);
    sum += amp * ((a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy);
    norm += amp;
    amp *= 0.6;
    freq *= 2.1;
  }
  return sum / norm;
}

class CornerScene {
 public:
  int width = 640;
  int height = 480;
  double focal = 600.0;

  // Cameras on an arc around the corner, looking at a point inside it.
  std::vector<SceneCamera> MakeCameras(int count, double arcDegrees = 60.0) const {
    std::vector<SceneCamera> cams;
    const Eigen::Vector3d target(1.2, 1.2, 0.9);
    for (int k = 0; k < count; ++k) {
      const double a = (45.0 + arcDegrees * (double(k) / std::max(1, count - 1) - 0.5)) * M_PI / 180.0;
      const double r = 6.0 + 0.3 * std::sin(1.7 * k);
      SceneCamera cam;
      cam.C = Eigen::Vector3d(r * std::cos(a), r * std::sin(a), 3.0 + 0.25 * std::cos(1.3 * k));
      const Eigen::Vector3d z = (target - cam.C).normalized();
      const Eigen::Vector3d x = z.cross(Eigen::Vector3d::UnitZ()).normalized();
      const Eigen::Vector3d y = z.cross(x);
      cam.R.row(0) = x;
      cam.R.row(1) = y;
      cam.R.row(2) = z;
      cams.push_back(cam);
    }
    return cams;
  }

  cv::Mat Render(const SceneCamera& cam) const {
    cv::Mat img(height, width, CV_8UC3);
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) {
        const Eigen::Vector3d d = cam.R.transpose() * Eigen::Vector3d((col - width * 0.5) / focal,
                                                                      (row - height * 0.5) / focal, 1.0);
        double best = 1e30, u = 0, v = 0;
        int plane = -1;
        // Floor z = 0, walls x = 0 and y = 0, each 4 x 4 (walls 3 high).
        for (int p = 0; p < 3; ++p) {
          const int axis = p == 0 ? 2 : (p == 1 ? 0 : 1);
          if (std::abs(d[axis]) < 1e-12) continue;
          const double t = -cam.C[axis] / d[axis];
          if (t <= 0 || t >= best) continue;
          const Eigen::Vector3d X = cam.C + t * d;
          const double a = X[(axis + 1) % 3], b = X[(axis + 2) % 3];
          const double limA = ((axis + 1) % 3 == 2) ? 3.0 : 4.0, limB = ((axis + 2) % 3 == 2) ? 3.0 : 4.0;
          if (a < 0 || a > limA || b < 0 || b > limB) continue;
          best = t;
          u = a;
          v = b;
          plane = p;
        }
        cv::Vec3b& px = img.at<cv::Vec3b>(row, col);
        if (plane < 0) {
          px = cv::Vec3b(90, 90, 90);
          continue;
        }
        const double g = ValueNoise(u, v, 17u + 31u * std::uint32_t(plane));
        const double tint[3][3] = {{1.0, 0.9, 0.8}, {0.8, 1.0, 0.9}, {0.9, 0.8, 1.0}};
        for (int c = 0; c < 3; ++c) px[c] = cv::saturate_cast<std::uint8_t>(255.0 * g * tint[plane][c]);
      }
    return img;
  }

  // Renders every camera into `folder` as "img%02d.png"; returns the paths.
  std::vector<std::string> RenderAll(const std::vector<SceneCamera>& cams, const std::string& folder) const {
    std::vector<std::string> paths;
    for (size_t k = 0; k < cams.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "/img%02d.png", int(k));
      paths.push_back(folder + name);
      cv::imwrite(paths.back(), Render(cams[k]));
    }
    return paths;
  }
};

}  // namespace engine::test

}  // namespace pixolt

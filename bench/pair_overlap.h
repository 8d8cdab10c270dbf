#pragma once
// How well the matched pairs of a block cover the pairs whose photographs truly overlap: the true
// overlap of two photographs is the share of one photograph's raster (a grid of samples cast on
// the ground plane) that the other sees, larger of the two directions.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

namespace pixolt {

namespace bench {

struct TruePose {
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();  // camera axes in the world (x right, y up, z back)
};

// Lines "name Cx Cy Cz M00 .. M22" of a synthesised block's truth/cameras.txt; lines with a centre
// only are left out.
inline std::map<std::string, TruePose> ReadTruePoses(const std::string& path) {
  std::map<std::string, TruePose> poses;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name;
    TruePose p;
    if (!(ls >> name >> p.centre.x() >> p.centre.y() >> p.centre.z())) continue;
    bool whole = true;
    for (int k = 0; k < 9 && whole; ++k) whole = bool(ls >> p.axes(k / 3, k % 3));
    if (whole) poses[name] = p;
  }
  return poses;
}

struct PinholeRaster {
  double focal = 0.0;  // pixels
  int width = 0;
  int height = 0;
};

// Share of photograph a's raster seen by photograph b, over a 16 x 12 grid of samples cast onto
// the plane z = ground.
inline double OverlapShare(const TruePose& a, const TruePose& b, const PinholeRaster& r, double ground) {
  constexpr int kCols = 16, kRows = 12;
  int seen = 0, cast = 0;
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col) {
      const double u = (col + 0.5) * r.width / kCols, v = (row + 0.5) * r.height / kRows;
      const Eigen::Vector3d dir =
          a.axes * Eigen::Vector3d((u - 0.5 * r.width) / r.focal, -(v - 0.5 * r.height) / r.focal, -1.0);
      if (std::abs(dir.z()) < 1e-9) continue;
      const double t = (ground - a.centre.z()) / dir.z();
      if (t <= 0.0) continue;
      ++cast;
      const Eigen::Vector3d q = b.axes.transpose() * (a.centre + t * dir - b.centre);
      if (q.z() >= 0.0) continue;
      const double ub = 0.5 * r.width + r.focal * q.x() / -q.z();
      const double vb = 0.5 * r.height - r.focal * q.y() / -q.z();
      if (ub >= 0.0 && ub < r.width && vb >= 0.0 && vb < r.height) ++seen;
    }
  return cast ? double(seen) / cast : 0.0;
}

// Prints, for true overlaps of at least 10, 30 and 50 %, how many pairs overlap so and which share
// of them is among `matched`, and how many matched pairs overlap less than 5 %.
inline void PrintPairRecall(const std::string& name, const std::vector<TruePose>& poses,
                            const std::vector<bool>& known, const PinholeRaster& raster, double ground,
                            const std::set<std::pair<int, int>>& matched) {
  const int n = int(poses.size());
  const double levels[] = {0.1, 0.3, 0.5};
  int truePairs[3] = {0, 0, 0}, found[3] = {0, 0, 0}, stray = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      if (!known[i] || !known[j]) continue;
      const double o = std::max(OverlapShare(poses[i], poses[j], raster, ground),
                                OverlapShare(poses[j], poses[i], raster, ground));
      const bool m = matched.count({i, j}) > 0;
      if (m && o < 0.05) ++stray;
      for (int l = 0; l < 3; ++l)
        if (o >= levels[l]) {
          ++truePairs[l];
          if (m) ++found[l];
        }
    }
  for (int l = 0; l < 3; ++l) {
    const int pct = int(std::lround(100 * levels[l]));
    std::printf("pixolt %s true_pairs_overlap%d %d\n", name.c_str(), pct, truePairs[l]);
    std::printf("pixolt %s recall_overlap%d %.4f\n", name.c_str(), pct,
                truePairs[l] ? double(found[l]) / truePairs[l] : 0.0);
  }
  std::printf("pixolt %s matched_pairs_overlap_below5 %d\n", name.c_str(), stray);
  std::fflush(stdout);
}

}  // namespace bench

}  // namespace pixolt

// Feature and bundle engine on one image folder: time per stage, peak memory, images
// registered, points, mean track length, mean reprojection error and, when a ground-truth
// camera file is given, the camera-centre error after a best similarity alignment.
//
// usage: engine_bench NAME IMAGE_FOLDER [--focal PX] [--self-calibrate] [--threads N]
//                     [--pixels N] [--truth FILE] [--work FOLDER] [--verbose]
//                     [--match-threshold PX] [--ratio R] [--ground Z] [--reuse-features] [--reuse]
//                     [--matching-only]
//        engine_bench --peer-centres NAME IMAGES_TXT TRUTH_FILE
//        engine_bench --peer-errors NAME MODEL_FOLDER
//        engine_bench --coverage NAME IMAGE_FOLDER PEER_KEYPOINT_FOLDER
//   (the second form scores the peer's text model against the same truth, the third prints the
//   reprojection figures below for the peer's text model)
// --reuse-features takes the feature files a kept work folder already holds (no detection);
// --reuse takes the features and matches a kept work folder holds and runs the bundle alone;
// --matching-only stops before the bundle.
// --coverage scores detectors against the peer's keypoints of the same images (a file
// IMAGE_NAME.txt per image, lines "x y sigma" in full-resolution pixels with centres at integers):
// the share of the peer's positions that a detector finds within a tolerance in units of the
// peer's blur (and at a blur within half an octave), by blur, for the library's SIFT detector and
// the engine's with its borders and its fits' moves (beyond half a sample) as the library's and
// as its own. Positions only: a keypoint at several orientations counts once.
// Prints one line per figure: "pixolt NAME FIGURE VALUE". The images are linked into a work
// folder (the engine writes its files beside them), which is removed afterwards unless given.
// A truth file holds one line "name X Y Z" per image (camera centre); when the lines go on with
// the camera axes (a synthesised block's truth/cameras.txt) and the focal length is given, the
// matched pairs are scored against the pairs that truly overlap on the plane z = Z (default 0).
// Reprojection figures are computed the same way for both tools: the mean over observations
// (the engine's own figure), the mean of the points' mean errors (the peer's figure), and the
// mean error and track length of the points seen in three views or more (a two-view point fits
// its rays with one redundant coordinate, so the share of such points alone moves the means),
// and the track length counting each image once (the peer's tracks may hold a keypoint of one
// image at two orientations, the engine's never do).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "engine/feature_detector.h"
#include "engine/image_reader.h"
#include "engine/passport_check.h"
#include "engine/scale_space_detector.h"
#include "pair_overlap.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

double PeakRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

void Figure(const std::string& name, const std::string& figure, double value) {
  std::printf("pixolt %s %s %.6g\n", name.c_str(), figure.c_str(), value);
  std::fflush(stdout);
}

bool IsImage(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), ::tolower);
  return e == ".jpg" || e == ".jpeg" || e == ".tif" || e == ".tiff" || e == ".png";
}

struct Camera {
  bool oriented = false;
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
};

// Reprojection figures of a block, point by point.
class ErrorSummary {
 public:
  // `images`: the distinct images among the point's observations.
  void AddPoint(const std::vector<double>& errors, int images) {
    if (errors.empty()) return;
    m_images += images;
    double sum = 0.0;
    for (double e : errors) sum += e;
    m_obsSum += sum;
    m_obs += errors.size();
    m_pointMeanSum += sum / double(errors.size());
    ++m_points;
    if (errors.size() >= 3) {
      m_obs3Sum += sum;
      m_obs3 += errors.size();
      ++m_points3;
    }
  }
  void Print(const std::string& tool, const std::string& name) const {
    if (m_points == 0) return;
    auto line = [&](const char* figure, double value) {
      std::printf("%s %s %s %.6g\n", tool.c_str(), name.c_str(), figure, value);
    };
    line("error_per_observation", m_obsSum / double(m_obs));
    line("error_per_point", m_pointMeanSum / double(m_points));
    line("two_view_points", double(m_points - m_points3));
    line("track_length_distinct_images", double(m_images) / double(m_points));
    if (m_points3 > 0) {
      line("error_3plus_views", m_obs3Sum / double(m_obs3));
      line("track_length_3plus_views", double(m_obs3) / double(m_points3));
    }
    std::fflush(stdout);
  }

 private:
  double m_obsSum = 0.0, m_pointMeanSum = 0.0, m_obs3Sum = 0.0;
  long long m_obs = 0, m_points = 0, m_obs3 = 0, m_points3 = 0, m_images = 0;
};

// Reads cameras and point statistics from a result file.
bool ReadResult(const std::string& path, std::vector<Camera>& cams, int& points, double& trackLength,
                ErrorSummary& errors) {
  std::ifstream in(path);
  std::string header;
  if (!std::getline(in, header)) return false;
  int nc = 0;
  if (!(in >> nc >> points)) return false;
  cams.assign(nc, {});
  struct Interior {
    double f, k1, k2;
    Eigen::Matrix3d R;
  };
  std::vector<Interior> interior(nc);
  for (int c = 0; c < nc; ++c) {
    double f, k1, k2, C[3];
    in >> f >> k1 >> k2;
    for (int k = 0; k < 9; ++k) in >> interior[c].R(k / 3, k % 3);
    in >> C[0] >> C[1] >> C[2];
    interior[c].f = f;
    interior[c].k1 = k1;
    interior[c].k2 = k2;
    cams[c].oriented = f != 0.0;
    cams[c].centre = {C[0], C[1], C[2]};
  }
  long long views = 0;
  std::vector<double> pointErrors;
  for (int p = 0; p < points && in; ++p) {
    Eigen::Vector3d X;
    int r, g, b, n;
    in >> X.x() >> X.y() >> X.z() >> r >> g >> b >> n;
    views += n;
    pointErrors.clear();
    std::set<int> seen;
    for (int k = 0; k < n; ++k) {
      int i, f;
      double u, v;
      in >> i >> f >> u >> v;
      if (i < 0 || i >= nc) return false;
      seen.insert(i);
      // Cameras look along -z with y up; observations are relative to the raster centre, y up.
      const Interior& c = interior[i];
      const Eigen::Vector3d q = c.R * (X - cams[i].centre);
      const double x = -q.x() / q.z(), y = -q.y() / q.z(), r2 = x * x + y * y;
      const double d = c.f * (1.0 + c.k1 * r2 + c.k2 * r2 * r2);
      pointErrors.push_back(std::hypot(d * x - u, d * y - v));
    }
    errors.AddPoint(pointErrors, int(seen.size()));
  }
  trackLength = points ? double(views) / points : 0.0;
  return bool(in);
}

// Root-mean-square camera-centre distance after the best similarity (Umeyama), and the extent
// (largest distance between two true centres) it is measured against.
bool CentreError(const std::vector<Eigen::Vector3d>& est, const std::vector<Eigen::Vector3d>& truth,
                 double& rms, double& extent) {
  const int n = int(est.size());
  if (n < 3) return false;
  Eigen::Matrix3Xd A(3, n), B(3, n);
  for (int k = 0; k < n; ++k) {
    A.col(k) = est[k];
    B.col(k) = truth[k];
  }
  const Eigen::Matrix4d T = Eigen::umeyama(A, B, true);
  double sum = 0.0;
  extent = 0.0;
  for (int k = 0; k < n; ++k) {
    const Eigen::Vector3d p = (T * est[k].homogeneous()).head<3>();
    sum += (p - truth[k]).squaredNorm();
    for (int l = k + 1; l < n; ++l) extent = std::max(extent, (truth[k] - truth[l]).norm());
  }
  rms = std::sqrt(sum / n);
  return true;
}

// Camera centres by image file name: lines "name X Y Z ..." ('#' starts a comment line).
std::map<std::string, Eigen::Vector3d> ReadTruth(const std::string& path) {
  std::map<std::string, Eigen::Vector3d> truth;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string img;
    double x, y, z;
    if (ls >> img >> x >> y >> z) truth[fs::path(img).filename().string()] = {x, y, z};
  }
  return truth;
}

void PrintCentreError(const std::string& tool, const std::string& name,
                      const std::vector<Eigen::Vector3d>& est, const std::vector<Eigen::Vector3d>& ref) {
  double rms, extent;
  if (!CentreError(est, ref, rms, extent)) return;
  std::printf("%s %s centre_rms %.6g\n%s %s centre_rms_percent_extent %.6g\n", tool.c_str(), name.c_str(),
              rms, tool.c_str(), name.c_str(), 100.0 * rms / extent);
}

// The peer's registered images (text model "images.txt": pose lines "ID QW QX QY QZ TX TY TZ
// CAMERA NAME", each followed by a line of observations) against the truth.
// The reprojection figures of the peer's text model (cameras.txt with SIMPLE_PINHOLE,
// SIMPLE_RADIAL or RADIAL cameras, images.txt, points3D.txt).
int PeerErrors(const std::string& name, const fs::path& model) {
  struct PeerCamera {
    double f = 0, cx = 0, cy = 0, k1 = 0, k2 = 0;
  };
  std::map<int, PeerCamera> cameras;
  std::ifstream cin(model / "cameras.txt");
  std::string line;
  while (std::getline(cin, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int id, w, h;
    std::string type;
    PeerCamera c;
    if (!(ls >> id >> type >> w >> h >> c.f >> c.cx >> c.cy)) continue;
    if (type == "SIMPLE_RADIAL") {
      ls >> c.k1;
    } else if (type == "RADIAL") {
      ls >> c.k1 >> c.k2;
    } else if (type != "SIMPLE_PINHOLE") {
      std::fprintf(stderr, "camera model %s not read\n", type.c_str());
      return 1;
    }
    cameras[id] = c;
  }
  struct PeerImage {
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    int camera = 0;
    std::vector<Eigen::Vector2d> points;
  };
  std::map<int, PeerImage> images;
  std::ifstream iin(model / "images.txt");
  while (std::getline(iin, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int id;
    double qw, qx, qy, qz;
    PeerImage im;
    std::string img;
    if (!(ls >> id >> qw >> qx >> qy >> qz >> im.t.x() >> im.t.y() >> im.t.z() >> im.camera >> img)) continue;
    im.R = Eigen::Quaterniond(qw, qx, qy, qz).normalized().toRotationMatrix();
    std::string obs;
    std::getline(iin, obs);
    std::istringstream os(obs);
    double x, y;
    long long pid;
    while (os >> x >> y >> pid) im.points.emplace_back(x, y);
    images[id] = std::move(im);
  }
  ErrorSummary errors;
  std::ifstream pin(model / "points3D.txt");
  std::vector<double> pointErrors;
  while (std::getline(pin, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    long long id;
    Eigen::Vector3d X;
    int r, g, b;
    double err;
    if (!(ls >> id >> X.x() >> X.y() >> X.z() >> r >> g >> b >> err)) continue;
    pointErrors.clear();
    std::set<int> seen;
    int image, idx;
    while (ls >> image >> idx) {
      seen.insert(image);
      auto it = images.find(image);
      if (it == images.end() || idx < 0 || idx >= int(it->second.points.size())) return 1;
      const PeerCamera& c = cameras[it->second.camera];
      const Eigen::Vector3d q = it->second.R * X + it->second.t;
      const double x = q.x() / q.z(), y = q.y() / q.z(), r2 = x * x + y * y;
      const double d = c.f * (1.0 + c.k1 * r2 + c.k2 * r2 * r2);
      pointErrors.push_back((Eigen::Vector2d(c.cx + d * x, c.cy + d * y) - it->second.points[idx]).norm());
    }
    errors.AddPoint(pointErrors, int(seen.size()));
  }
  errors.Print("colmap", name);
  return 0;
}

int PeerCentreError(const std::string& name, const std::string& imagesTxt, const std::string& truthPath) {
  const auto truth = ReadTruth(truthPath);
  std::ifstream in(imagesTxt);
  std::string line;
  std::vector<Eigen::Vector3d> est, ref;
  bool poseLine = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;  // an empty line is an image without points
    if (poseLine) {
      std::istringstream ls(line);
      int id, cam;
      double qw, qx, qy, qz, tx, ty, tz;
      std::string img;
      if (ls >> id >> qw >> qx >> qy >> qz >> tx >> ty >> tz >> cam >> img) {
        const Eigen::Matrix3d R = Eigen::Quaterniond(qw, qx, qy, qz).normalized().toRotationMatrix();
        auto it = truth.find(fs::path(img).filename().string());
        if (it != truth.end()) {
          est.push_back(-R.transpose() * Eigen::Vector3d(tx, ty, tz));
          ref.push_back(it->second);
        }
      }
    }
    poseLine = !poseLine;
  }
  PrintCentreError("colmap", name, est, ref);
  return 0;
}

struct Blob {
  double x, y, sigma;
};

// Keypoints of the detector's image in full-resolution pixels, placed as the engine places them.
std::vector<Blob> ToBlobs(const std::vector<cv::KeyPoint>& kps, const engine::ReducedImage& image) {
  std::vector<Blob> out;
  for (const cv::KeyPoint& k : kps) {
    const cv::Point2d at = engine::FeaturePosition(k, image);
    out.push_back({at.x, at.y, k.size * 0.5 / std::sqrt(image.scaleX * image.scaleY)});
  }
  return out;
}

int Coverage(const std::string& name, const fs::path& images, const fs::path& peerKeys) {
  const std::vector<double> tolerances = {0.25, 0.5, 1.0};  // in units of the peer's blur
  const std::vector<double> blurEdges = {2, 4, 8};          // bins: below 2, 2-4, 4-8, 8 and more
  struct Detector {
    std::string label;
    int border;  // 0: the library's detector
    double moveOffset;
  };
  const std::vector<Detector> detectors = {{"library", 0, 0},
                                           {"own", 1, 0.6},
                                           {"own_border5", 5, 0.6},
                                           {"own_move05", 1, 0.5},
                                           {"own_border5_move05", 5, 0.5}};
  const size_t nb = blurEdges.size() + 1;
  std::vector<double> total(nb, 0);
  std::vector<std::vector<std::vector<double>>> hits(
      detectors.size(), std::vector<std::vector<double>>(tolerances.size(), std::vector<double>(nb, 0)));
  std::vector<double> counts(detectors.size(), 0);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(images))
    if (fs::exists(peerKeys / (e.path().filename().string() + ".txt"))) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::vector<Blob> peer;
    std::set<std::pair<double, double>> seen;
    std::ifstream in(peerKeys / (f.filename().string() + ".txt"));
    for (Blob b{}; in >> b.x >> b.y >> b.sigma;)
      if (seen.emplace(b.x, b.y).second) peer.push_back(b);
    engine::ReducedImage image;
    if (!engine::ReadReducedImage(f.string(), 2000000, image)) continue;
    cv::Mat grey;
    cv::cvtColor(image.rgb, grey, cv::COLOR_RGB2GRAY);
    for (size_t d = 0; d < detectors.size(); ++d) {
      std::vector<cv::KeyPoint> kps;
      engine::ScaleSpaceOptions o;
      if (detectors[d].border == 0)
        cv::SIFT::create(0, o.layers, o.contrastThreshold, o.edgeThreshold, o.sigma, CV_8U)
            ->detect(grey, kps);
      else {
        o.border = detectors[d].border;
        o.moveOffset = detectors[d].moveOffset;
        kps = engine::ScaleSpace(grey, o).Extrema();
      }
      const std::vector<Blob> found = ToBlobs(kps, image);
      counts[d] += double(found.size());
      constexpr double kCell = 8;
      std::map<std::pair<int, int>, std::vector<int>> grid;
      for (size_t i = 0; i < found.size(); ++i)
        grid[{int(std::floor(found[i].x / kCell)), int(std::floor(found[i].y / kCell))}].push_back(int(i));
      for (const Blob& p : peer) {
        const size_t bin =
            size_t(std::upper_bound(blurEdges.begin(), blurEdges.end(), p.sigma) - blurEdges.begin());
        if (d == 0) total[bin] += 1;
        double best = 1e30;
        const double reach = tolerances.back() * p.sigma;
        const int r = int(std::ceil(reach / kCell));
        const int cx = int(std::floor(p.x / kCell)), cy = int(std::floor(p.y / kCell));
        for (int gy = cy - r; gy <= cy + r; ++gy)
          for (int gx = cx - r; gx <= cx + r; ++gx) {
            auto it = grid.find({gx, gy});
            if (it == grid.end()) continue;
            for (int i : it->second) {
              const Blob& q = found[size_t(i)];
              if (std::abs(std::log2(q.sigma / p.sigma)) > 0.5) continue;
              best = std::min(best, std::hypot(q.x - p.x, q.y - p.y) / p.sigma);
            }
          }
        for (size_t t = 0; t < tolerances.size(); ++t)
          if (best <= tolerances[t]) hits[d][t][bin] += 1;
      }
    }
  }
  const double n = double(std::max<size_t>(files.size(), 1));
  std::printf("coverage %s peer_positions_per_image %.1f\n", name.c_str(),
              std::accumulate(total.begin(), total.end(), 0.0) / n);
  for (size_t b = 0; b < nb; ++b)
    std::printf("coverage %s peer_positions_bin%zu %.1f\n", name.c_str(), b, total[b] / n);
  for (size_t d = 0; d < detectors.size(); ++d) {
    std::printf("coverage %s %s keypoints_per_image %.1f\n", name.c_str(), detectors[d].label.c_str(),
                counts[d] / n);
    for (size_t t = 0; t < tolerances.size(); ++t) {
      double all = 0;
      for (size_t b = 0; b < nb; ++b) {
        all += hits[d][t][b];
        std::printf("coverage %s %s tol%.2f_bin%zu %.4f\n", name.c_str(), detectors[d].label.c_str(),
                    tolerances[t], b, total[b] > 0 ? hits[d][t][b] / total[b] : 0.0);
      }
      std::printf("coverage %s %s tol%.2f_all %.4f\n", name.c_str(), detectors[d].label.c_str(),
                  tolerances[t], all / std::max(1.0, std::accumulate(total.begin(), total.end(), 0.0)));
    }
  }
  return 0;
}

}  // namespace

}  // namespace pixolt
using namespace pixolt;

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--coverage") return Coverage(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::string(argv[1]) == "--peer-centres")
    return PeerCentreError(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::string(argv[1]) == "--peer-errors") return PeerErrors(argv[2], argv[3]);
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s NAME IMAGE_FOLDER [--focal PX] [--self-calibrate] [--threads N] [--pixels N] "
                 "[--truth FILE] [--work FOLDER]\n",
                 argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const fs::path source = argv[2];
  double focal = 0.0;
  bool selfCalibrate = false;
  int threads = 0;
  int pixels = 2000000;
  std::string truthPath;
  fs::path work;
  bool verbose = false;
  double matchThreshold = 1.0;  // the project's setting
  double ratio = CSIFTParams().m_dRatio;
  double ground = 0.0;
  bool reuseFeatures = false, reuseMatches = false, matchingOnly = false;
  for (int a = 3; a < argc; ++a) {
    const std::string arg = argv[a];
    auto next = [&]() -> std::string { return a + 1 < argc ? argv[++a] : ""; };
    if (arg == "--focal")
      focal = std::stod(next());
    else if (arg == "--self-calibrate")
      selfCalibrate = true;
    else if (arg == "--threads")
      threads = std::stoi(next());
    else if (arg == "--pixels")
      pixels = std::stoi(next());
    else if (arg == "--truth")
      truthPath = next();
    else if (arg == "--work")
      work = next();
    else if (arg == "--match-threshold")
      matchThreshold = std::stod(next());
    else if (arg == "--ratio")
      ratio = std::stod(next());
    else if (arg == "--reuse-features")
      reuseFeatures = true;
    else if (arg == "--reuse")
      reuseFeatures = reuseMatches = true;
    else if (arg == "--matching-only")
      matchingOnly = true;
    else if (arg == "--ground")
      ground = std::stod(next());
    else if (arg == "--verbose")
      verbose = true;
  }
  const bool keepWork = !work.empty();
  if (!keepWork)
    work = fs::temp_directory_path() / ("pixolt_engine_bench_" + name + "_" + std::to_string(getpid()));
  fs::create_directories(work);

  std::vector<fs::path> images;
  for (const auto& e : fs::directory_iterator(source))
    if (e.is_regular_file() && IsImage(e.path())) images.push_back(e.path());
  std::sort(images.begin(), images.end());
  std::vector<std::string> linked;
  for (const fs::path& p : images) {
    const fs::path l = work / p.filename();
    std::error_code ec;
    fs::remove(l, ec);
    fs::create_symlink(fs::absolute(p), l);
    linked.push_back(l.string());
  }
  std::vector<const char*> paths;
  paths.reserve(linked.size());
  for (const std::string& s : linked) paths.push_back(s.c_str());
  const int n = int(paths.size());
  Figure(name, "images", n);

  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  bool passportWarning = false;
  int candidatePairs = -1;
  engine::BundlerLogCallback log = [&](const std::string& line) {
    std::fprintf(stderr, "  %s\n", line.c_str());
    if (line.rfind(engine::kPassportWarningPrefix, 0) == 0) passportWarning = true;
    int pairs = 0, of = 0;
    if (std::sscanf(line.c_str(), "Matching %d image pairs of %d images", &pairs, &of) == 2)
      candidatePairs = pairs;
    else if (std::sscanf(line.c_str(), "Matching %d more image pairs", &pairs) == 1)
      candidatePairs += pairs;
  };
  int abortFlag = 0;

  const auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  const std::string matchPath = (work / "project.mtc").string();
  reuseMatches = reuseMatches && keepWork && fs::exists(matchPath);
  std::vector<int> counters(n, 0);
  if (reuseFeatures) {
    for (int i = 0; i < n; ++i) {
      engine::FeatureSet f;
      counters[i] =
          engine::ReadKeyFile(engine::ReplaceExtension(linked[i], "key"), f, false) ? int(f.keys.size()) : -1;
    }
  } else {
    engine::FindFeatures_SIFT_Parallel(paths.data(), n, counters.data(), pixels, 0, 0, nullptr, log,
                                       &abortFlag);
  }
  const auto t1 = Clock::now();
  const double c1 = CpuSeconds();
  long long features = 0;
  for (int c : counters) features += std::max(c, 0);
  Figure(name, "features_per_image", n ? double(features) / n : 0.0);
  Figure(name, "features_s", seconds(t0, t1));
  Figure(name, "features_cpu_s", c1 - c0);

  CSIFTParams sift;
  sift.m_nNeighbours = 32;
  sift.m_nMinInliers = 20;
  sift.m_dThreshold = matchThreshold;
  sift.m_dRatio = ratio;
  sift.m_nThreads = threads;
  std::vector<double> positions(3 * n, 0.0);
  if (!reuseMatches)
    engine::MatchFeatures_SIFT_OrthoGPS_Parallel(paths.data(), "", positions.data(), n, matchPath.c_str(),
                                                 focal, sift, "key", nullptr, log, &abortFlag);
  const auto t2 = Clock::now();
  const double c2 = CpuSeconds();
  Figure(name, "matching_s", seconds(t1, t2));
  Figure(name, "matching_cpu_s", c2 - c1);
  Figure(name, "candidate_pairs", candidatePairs);
  std::vector<engine::PairMatches> matched;
  if (engine::ReadMatchFile(matchPath, matched)) {
    Figure(name, "verified_pairs", double(matched.size()));
    const auto poses =
        truthPath.empty() ? std::map<std::string, bench::TruePose>{} : bench::ReadTruePoses(truthPath);
    engine::FeatureSet first;
    if (!poses.empty() && focal > 0.0 && n > 0 &&
        engine::ReadKeyFile(engine::ReplaceExtension(linked[0], "key"), first, false)) {
      std::vector<bench::TruePose> byImage(n);
      std::vector<bool> known(n, false);
      for (int i = 0; i < n; ++i)
        if (auto it = poses.find(images[i].filename().string()); it != poses.end()) {
          byImage[i] = it->second;
          known[i] = true;
        }
      std::set<std::pair<int, int>> pairs;
      for (const engine::PairMatches& p : matched) pairs.emplace(p.i, p.j);
      bench::PrintPairRecall(name, byImage, known, {focal, first.width, first.height}, ground, pairs);
    }
  }

  if (matchingOnly) {
    Figure(name, "peak_rss_mb", PeakRssMB());
    if (!keepWork) fs::remove_all(work);
    return 0;
  }

  CDoBundleParams params;
  params.m_strImageList = (work / "project.iml").string();
  params.m_strMatchFile = matchPath;
  params.m_dFocal = focal;
  int maxSide = 0;
  if (selfCalibrate || focal <= 0.0) {
    params.m_bFixedInterior = 0;
    params.m_bRefineFocal = 1;
    params.m_dFocalPriorWeight = 1e6;
    params.m_bRefineDistortion = 1;
    params.m_dMergeMaxReprojError = 7.0;
  } else {
    params.m_bFixedInterior = 1;
    params.m_dFocalPriorWeight = 1e9;
    params.m_dMinTriAngle = 3.0;
    params.m_dInitMinAngle = 5.0;
    params.m_dMergeMaxReprojError = 5.0;
  }
  (void)maxSide;
  params.m_strResultName = "project.bro";
  params.m_strOutputFolder = (work / "bundle").string();
  params.m_nThreads = threads;
  params.m_bVerbose = verbose;
  const int rc = engine::DoBundle(params, nullptr, log, nullptr);
  const auto t3 = Clock::now();
  const double c3 = CpuSeconds();
  Figure(name, "bundle_s", seconds(t2, t3));
  Figure(name, "bundle_cpu_s", c3 - c2);
  Figure(name, "total_s", seconds(t0, t3));
  Figure(name, "peak_rss_mb", PeakRssMB());
  Figure(name, "bundle_rc", rc);
  Figure(name, "passport_warning", passportWarning ? 1 : 0);

  std::vector<Camera> cams;
  int points = 0;
  double trackLength = 0.0;
  ErrorSummary errors;
  if (ReadResult((work / "project.bro").string(), cams, points, trackLength, errors)) {
    Figure(name, "registered",
           double(std::count_if(cams.begin(), cams.end(), [](auto& c) { return c.oriented; })));
    Figure(name, "points", points);
    Figure(name, "mean_track_length", trackLength);
  }
  std::ifstream stats(work / "bundle" / "bundle_stats.txt");
  std::string key;
  double value;
  while (stats >> key >> value)
    if (key == "mean_reprojection_error" || key == "focal" || key == "k1") Figure(name, key, value);
  errors.Print("pixolt", name);

  if (!truthPath.empty()) {
    std::vector<Eigen::Vector3d> est, ref;
    const auto truth = ReadTruth(truthPath);
    for (int i = 0; i < int(cams.size()) && i < n; ++i) {
      auto it = truth.find(images[i].filename().string());
      if (cams[i].oriented && it != truth.end()) {
        est.push_back(cams[i].centre);
        ref.push_back(it->second);
      }
    }
    PrintCentreError("pixolt", name, est, ref);
  }
  if (!keepWork) fs::remove_all(work);
  return rc == 0 ? 0 : 1;
}

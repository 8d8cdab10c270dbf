// Scale-by-pole figures on a bundled synthesised pole block: the ground point under the first
// camera (from the truth, carried into the bundle frame by the similarity of the camera centres)
// is given to the same stage the dialog and `pixolt-cli scale-pole` run, with the true pole
// height. Prints the camera heights against the pole height, the distances between truth points
// intersected from their true pixels with the scaled orientations against the truth, the scale
// error the pole method has on the true cameras themselves, and the distances once the block is
// scaled instead by a reference distance between two truth points (Scale Model).
//
// usage: pole_bench BLOCK_DIR PROJECT.pxo   (bench/run_pole_bench.sh makes both)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "geometry/multi_image_intersection.h"
#include "georef/apply_stage.h"
#include "georef/pole_scale.h"
#include "georef/similarity.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"

using namespace pixolt;

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, line.find(',') != std::string::npos ? ',' : ' '))
    if (!f.empty()) out.push_back(f);
  return out;
}

std::vector<std::vector<std::string>> Rows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') rows.push_back(Fields(line));
  return rows;
}

std::string Key(const std::string& name) {
  return support::ToLower(support::FileTitle(name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pole_bench BLOCK_DIR PROJECT.pxo\n");
    return 2;
  }
  const std::string block = argv[1];
  const double pole = 4.0;  // the synthesiser's pole height
  std::map<std::string, geometry::Point3> truthCentres;
  for (const auto& f : Rows(block + "/truth/cameras.txt"))
    if (f.size() >= 4) truthCentres[Key(f[0])] = {std::stod(f[1]), std::stod(f[2]), std::stod(f[3])};
  std::map<int, geometry::Point3> gcps;
  for (const auto& f : Rows(block + "/truth/gcp.txt"))
    if (f.size() >= 4) gcps[std::stoi(f[0])] = {std::stod(f[1]), std::stod(f[2]), std::stod(f[3])};

  CPixoltDoc doc;
  if (!doc.OnOpenDocument(argv[2])) return 1;
  std::vector<geometry::Point3> truth, bundle;
  std::map<std::string, int> imageOf;
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
    const CPixoltImage& img = doc.m_arrImages[i];
    imageOf[Key(img.GetName())] = static_cast<int>(i);
    auto t = truthCentres.find(Key(img.GetName()));
    if (!img.m_bOriented || !img.m_pOrientation || t == truthCentres.end()) continue;
    truth.push_back(t->second);
    bundle.push_back(img.m_pOrientation->GetN());
  }
  const auto toBundle = georef::FitSimilarity(truth, bundle);
  if (!toBundle || truth.empty()) return 1;
  const Eigen::Vector4d g = *toBundle * (truth.front() - geometry::Vector3(0, 0, pole)).homogeneous();
  const georef::PoleScaleOptions options{geometry::Point3(g.head<3>() - doc.m_ptOrigin), pole};
  std::printf("pole_estimate_model %.6f\n", georef::EstimatePoleHeight(doc, options.ptGround).value_or(-1));
  const auto status = georef::ScaleByPole(doc, options);
  if (status != georef::PoleScaleStatus::Scaled) {
    std::fprintf(stderr, "%s\n", georef::PoleScaleStatusMessage(status).c_str());
    return 1;
  }
  double worst = 0.0, sum = 0.0;
  const std::vector<geometry::Point3> centres = georef::CurrentCameraCentres(doc);
  for (const auto& c : centres) {
    worst = std::max(worst, std::fabs(c.z() - pole) / pole);
    sum += c.z();
  }
  std::printf("cameras %zu\ncamera_height_mean_m %.4f\ncamera_height_worst_error_percent %.3f\n",
              centres.size(), sum / static_cast<double>(centres.size()), 100.0 * worst);

  // Where the scale error comes from: the method on the true cameras. The ground point lies a
  // pole height under the first camera, but the plane fitted through all camera centres follows
  // the terrain's mean, not the ground under that camera; the scale is pole / (distance of the
  // ground point from that plane) even with perfect orientations.
  const auto truePlane = georef::FitCameraPlane(truth);
  const geometry::Point3 trueGround = truth.front() - geometry::Vector3(0, 0, pole);
  if (truePlane) {
    double spread = 0.0;
    for (const auto& c : truth) spread = std::max(spread, std::fabs(truePlane->WCSToUCS(c).z()));
    const double d = std::fabs(truePlane->WCSToUCS(trueGround).z());
    std::printf("true_cameras_off_plane_worst_m %.4f\nfirst_camera_off_plane_m %.4f\n", spread,
                truePlane->WCSToUCS(truth.front()).z());
    std::printf("pole_method_scale_error_on_true_cameras_percent %.3f\n", 100.0 * (pole / d - 1.0));
    // The same with the ground point under each camera in turn: the error depends on where the
    // user stands the pole, not on the orientations.
    double low = 1e9, high = -1e9;
    for (const auto& c : truth) {
      const double e = pole / std::fabs(truePlane->WCSToUCS(c - geometry::Vector3(0, 0, pole)).z()) - 1.0;
      low = std::min(low, e);
      high = std::max(high, e);
    }
    std::printf("pole_method_scale_error_ground_under_each_camera_percent %.3f .. %.3f\n", 100.0 * low,
                100.0 * high);
  }

  // Truth points from their true pixels, through the scaled orientations (or the bundle's).
  const auto intersect = [&](bool scaled) {
    std::map<int, std::vector<CImageObservation>> rays;
    for (const auto& f : Rows(block + "/truth/gcp_pixels.txt")) {
      if (f.size() < 4 || !imageOf.count(Key(f[1]))) continue;
      const CPixoltImage& img = doc.m_arrImages[static_cast<std::size_t>(imageOf[Key(f[1])])];
      const COrientation* o = scaled ? img.m_pOrientationT.get() : img.m_pOrientation.get();
      if (img.m_bOriented && o) rays[std::stoi(f[0])].push_back({o, {std::stod(f[2]), std::stod(f[3])}});
    }
    std::map<int, geometry::Point3> out;
    for (const auto& [id, obs] : rays) {
      geometry::Point3 p;
      if (gcps.count(id) && obs.size() >= 2 && CMultiImageIntersection::IntersectObservations(obs, p))
        out[id] = p;
    }
    return out;
  };
  // Worst and mean relative error of the distances between all pairs, and their mean ratio to
  // the truth (the scale error shared by all of them).
  const auto distances = [&](const char* name, const std::map<int, geometry::Point3>& measured) {
    double worst = 0.0, sumError = 0.0, sumRatio = 0.0;
    int pairs = 0;
    for (auto a = measured.begin(); a != measured.end(); ++a)
      for (auto b = std::next(a); b != measured.end(); ++b) {
        const double truthDistance = (gcps[a->first] - gcps[b->first]).norm();
        const double ratio = (a->second - b->second).norm() / truthDistance;
        worst = std::max(worst, std::fabs(ratio - 1.0));
        sumError += std::fabs(ratio - 1.0);
        sumRatio += ratio;
        ++pairs;
      }
    const double n = std::max(pairs, 1);
    std::printf(
        "%s_truth_point_pairs %d\n%s_distance_worst_error_percent %.3f\n"
        "%s_distance_mean_error_percent %.3f\n%s_distance_mean_scale_error_percent %.3f\n",
        name, pairs, name, 100.0 * worst, name, 100.0 * sumError / n, name, 100.0 * (sumRatio / n - 1.0));
  };
  distances("pole", intersect(true));

  // The same block scaled instead by a reference distance (Scale Model) between the two truth
  // points farthest apart, picked at their true pixels in the bundle frame.
  const std::map<int, geometry::Point3> inBundle = intersect(false);
  int first = -1, second = -1;
  double farthest = 0.0;
  for (auto a = inBundle.begin(); a != inBundle.end(); ++a)
    for (auto b = std::next(a); b != inBundle.end(); ++b)
      if (const double d = (gcps[a->first] - gcps[b->first]).norm(); d > farthest) {
        farthest = d;
        first = a->first;
        second = b->first;
      }
  if (first < 0) return 1;
  const georef::ScaleModelOptions reference{inBundle.at(first), inBundle.at(second), farthest};
  if (georef::ScaleModel(doc, reference) != georef::ApplyStatus::Applied) return 1;
  std::printf("reference_points %d %d\nreference_distance_m %.4f\n", first, second, farthest);
  distances("scale_model", intersect(true));
  return 0;
}

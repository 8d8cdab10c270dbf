// Scale-by-pole figures on a bundled synthesised pole block: the ground point under the first
// camera (from the truth, carried into the bundle frame by the similarity of the camera centres)
// is given to the same stage the dialog and `pixolt-cli scale-pole` run, with the true pole
// height. Prints the camera heights against the pole height, and the distances between truth
// points intersected from their true pixels with the scaled orientations against the truth.
//
// usage: pole_bench BLOCK_DIR PROJECT.pxo   (bench/run_pole_bench.sh makes both)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "geometry/multi_image_intersection.h"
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

  // Truth points from their true pixels through the scaled orientations.
  std::map<int, std::vector<CImageObservation>> rays;
  for (const auto& f : Rows(block + "/truth/gcp_pixels.txt")) {
    if (f.size() < 4 || !imageOf.count(Key(f[1]))) continue;
    const CPixoltImage& img = doc.m_arrImages[static_cast<std::size_t>(imageOf[Key(f[1])])];
    if (img.m_pOrientationT)
      rays[std::stoi(f[0])].push_back({img.m_pOrientationT.get(), {std::stod(f[2]), std::stod(f[3])}});
  }
  std::map<int, geometry::Point3> measured;
  for (const auto& [id, obs] : rays) {
    geometry::Point3 p;
    if (gcps.count(id) && obs.size() >= 2 && CMultiImageIntersection::IntersectObservations(obs, p))
      measured[id] = p;
  }
  double worstDistance = 0.0;
  int pairs = 0;
  for (auto a = measured.begin(); a != measured.end(); ++a)
    for (auto b = std::next(a); b != measured.end(); ++b) {
      const double trueDistance = (gcps[a->first] - gcps[b->first]).norm();
      worstDistance =
          std::max(worstDistance, std::fabs((a->second - b->second).norm() - trueDistance) / trueDistance);
      ++pairs;
    }
  std::printf("truth_point_pairs %d\ndistance_worst_error_percent %.3f\n", pairs, 100.0 * worstDistance);
  return 0;
}

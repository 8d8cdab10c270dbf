#include "reconstruction/pair_selection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace pixolt {

namespace reconstruction {

namespace {

// cos² of the angle between the optical axes, 0 beyond 45 degrees. A turn about the axis does not
// count: rectification takes it out, and the strips of a block flown back and forth face
// opposite ways (compared angle by angle, no pair across two such strips would ever be matched).
double AttitudeFactor(const COrientation& a, const COrientation& b) {
  const double c = a.GetRotMat().GetColumn(2).dot(b.GetRotMat().GetColumn(2));
  return c < std::cos(std::numbers::pi / 4.0) ? 0.0 : c * c;
}

}  // namespace

double ScoreObservationPair(const COrientation& a, const COrientation& b, const geometry::Point2& offsetA,
                            const geometry::Point2& offsetB, const geometry::Point3& position,
                            double radius) {
  const geometry::Point3& ca = a.GetN();
  const geometry::Point3& cb = b.GetN();
  const double base = (ca - cb).norm();
  const double distance = ((ca + cb) / 2.0 - position).norm();
  if (distance <= 0.0) return 0.0;
  const double sBase = 1.0 - std::abs(0.1 - base / distance);
  const double ra = offsetA.norm();
  const double rb = offsetB.norm();
  const double sCentre = (ra > radius || rb > radius) ? 0.0 : 1.0 - (ra / radius + rb / radius) / 2.0;
  return AttitudeFactor(a, b) * sCentre * sBase;
}

std::vector<reco_pair> BuildPairs(const std::vector<PairImage>& images,
                                  const std::vector<CSIFTPoint>& tiePoints, int width, int height,
                                  const std::function<bool()>& aborted,
                                  const std::function<void(int percent)>& progress) {
  const double radius = double(std::max(width / 2, height / 2));
  std::vector<reco_point> votes;
  // Pairs already voted for, for the bonus of a repeated pair (looked up in both orders).
  std::vector<std::vector<char>> voted(images.size(), std::vector<char>(images.size(), 0));
  const int n = int(images.size());
  for (std::size_t t = 0; t < tiePoints.size(); ++t) {
    if (aborted && aborted()) return {};
    if (progress && t % 100 == 0) progress(int(t * 100 / tiePoints.size()));
    const CSIFTPoint& tp = tiePoints[t];
    double best = -1.0;
    int bestA = -1, bestB = -1;
    const std::size_t obs = tp.arrColl.size();
    for (std::size_t i = 0; i < obs; ++i) {
      const int a = tp.arrColl[i].nImage;
      if (a < 0 || a >= n || images[a].excluded || !images[a].orientation) continue;
      for (std::size_t j = i + 1; j < obs; ++j) {
        const int b = tp.arrColl[j].nImage;
        if (b < 0 || b >= n || b == a || images[b].excluded || !images[b].orientation) continue;
        double score =
            ScoreObservationPair(*images[a].orientation, *images[b].orientation,
                                 geometry::Point2(tp.arrColl[i].x, tp.arrColl[i].y),
                                 geometry::Point2(tp.arrColl[j].x, tp.arrColl[j].y), tp.pt, radius);
        // The bonus concentrates votes on fewer pairs: a known pair scoring 0.6 reaches 0.9 and
        // beats a new one at 0.8.
        if (score != 0.0 && voted[a][b]) score *= 1.5;
        // Strictly greater: the first best pair in observation order wins a tie.
        if (score > best) {
          best = score;
          bestA = a;
          bestB = b;
        }
      }
    }
    // Points without a usable combination still hold -1, 0 or a negative score here and cast no
    // vote.
    if (best > 0.0) {
      votes.push_back({tp.pt, best, bestA, bestB});
      voted[bestA][bestB] = voted[bestB][bestA] = 1;
    }
  }
  std::vector<reco_pair> pairs;
  std::vector<std::vector<int>> index(images.size(), std::vector<int>(images.size(), -1));
  for (const reco_point& v : votes) {
    int& k = index[v.firstImage][v.secondImage];
    if (k < 0) {
      // Both orders share one entry, so a later 2-1 vote joins pair 1-2 and the first vote decides
      // the master. The index must be taken before the push_back.
      k = index[v.secondImage][v.firstImage] = int(pairs.size());
      pairs.push_back({v.firstImage, v.secondImage, {}});
    }
    pairs[k].points.push_back(v.position);
  }
  // Sorting invalidates the positions held in index, so it has to follow the grouping.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const reco_pair& l, const reco_pair& r) { return l.points.size() > r.points.size(); });
  return pairs;
}

void AppendSwappedPairs(std::vector<reco_pair>& pairs, std::size_t count) {
  count = std::min(count, pairs.size());
  pairs.reserve(pairs.size() + count);
  for (std::size_t k = 0; k < count; ++k) {
    reco_pair swapped = pairs[k];
    std::swap(swapped.firstImage, swapped.secondImage);
    pairs.push_back(std::move(swapped));
  }
}

}  // namespace reconstruction

}  // namespace pixolt

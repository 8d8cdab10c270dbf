#include "engine/track_extension.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "engine/descriptor_matcher.h"

namespace pixolt {

namespace engine {

namespace {

// The free features of one view (no point, and no track with a point) in square cells. The cells
// are far larger than the search radius, which is a fraction of a pixel in a sharp block: cells
// of its size would take more memory than the features.
constexpr double kCell = 16.0;  // pixels

struct FreeGrid {
  double cell = 1.0;
  int cols = 0, rows = 0;
  std::vector<int> start;  // per cell, into items; cols * rows + 1
  std::vector<int> items;

  void Build(const Reconstruction& rec, int v, double radius) {
    const View& view = rec.views[v];
    cell = std::max(radius, kCell);
    cols = std::max(1, int(std::ceil(view.width / cell)));
    rows = std::max(1, int(std::ceil(view.height / cell)));
    // A feature at the position of an observation (the same keypoint at another orientation)
    // is that observation's point already.
    std::vector<std::pair<double, double>> taken;
    for (int f = 0; f < int(view.pixels.size()); ++f)
      if (view.point[f] >= 0) taken.emplace_back(view.pixels[f].x(), view.pixels[f].y());
    std::sort(taken.begin(), taken.end());
    std::vector<std::pair<int, int>> keyed;  // (cell, feature)
    for (int f = 0; f < int(view.pixels.size()); ++f) {
      if (view.point[f] >= 0) continue;
      if (std::binary_search(taken.begin(), taken.end(),
                             std::make_pair(view.pixels[f].x(), view.pixels[f].y())))
        continue;
      const int t = view.track[f];
      if (t >= 0 && rec.trackPoint[t] >= 0) continue;  // its own point rejected it
      const int c = Cell(view.pixels[f]);
      if (c >= 0) keyed.emplace_back(c, f);
    }
    std::sort(keyed.begin(), keyed.end());
    start.assign(size_t(cols) * rows + 1, 0);
    items.resize(keyed.size());
    for (size_t k = 0; k < keyed.size(); ++k) {
      ++start[size_t(keyed[k].first) + 1];
      items[k] = keyed[k].second;
    }
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  }

  int Cell(const Eigen::Vector2d& p) const {
    const int cx = int(std::floor(p.x() / cell)), cy = int(std::floor(p.y() / cell));
    if (cx < 0 || cy < 0 || cx >= cols || cy >= rows) return -1;
    return cy * cols + cx;
  }
};

struct Candidate {
  int point = 0;
  int view = 0;
  int feature = 0;
};

// Descriptors of the features a pass needs, by view, as read (bytes: a large block's points
// need several hundred thousand of them).
struct Descriptors {
  std::vector<int> features;  // ascending
  std::vector<std::uint8_t> rows;
  bool ok = false;

  const std::uint8_t* Row(int f) const {
    const auto it = std::lower_bound(features.begin(), features.end(), f);
    if (!ok || it == features.end() || *it != f) return nullptr;
    return rows.data() + size_t(it - features.begin()) * kDescriptorSize;
  }
};

// RootSIFT similarity of a candidate (already converted) with a reference descriptor.
double Similarity(const std::vector<float>& candidate, const std::uint8_t* reference,
                  std::vector<float>& buffer) {
  ToRootSift(reference, 1, buffer);
  double s = 0.0;
  for (int k = 0; k < kDescriptorSize; ++k) s += double(candidate[size_t(k)]) * buffer[size_t(k)];
  return s;
}

double Distance(double similarity) {
  return std::sqrt(std::max(0.0, 2.0 - 2.0 * similarity));
}

}  // namespace

int ExtendTracks(Reconstruction& rec, const std::vector<PairMatches>& pairs, const DescriptorSource& source,
                 const TrackExtensionOptions& options, const RunControl& run) {
  const int nv = int(rec.views.size());
  std::vector<std::vector<int>> partners(nv);
  for (const PairMatches& pm : pairs) {
    if (pm.i < 0 || pm.j < 0 || pm.i >= nv || pm.j >= nv || pm.i == pm.j) continue;
    partners[pm.i].push_back(pm.j);
    partners[pm.j].push_back(pm.i);
  }
  for (auto& p : partners) {
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
  }
  std::vector<FreeGrid> grids(nv);
  ParallelFor(nv, run.Threads(), [&](int v) {
    if (rec.views[v].registered) grids[v].Build(rec, v, options.maxRadius);
  });

  // Geometric candidates, point by point.
  const int np = int(rec.points.size());
  std::vector<std::vector<Candidate>> found(np);
  const ErrorLimit limit{options.radius, options.maxRadius};
  const double reach = options.maxRadius;
  ParallelFor(
      np, run.Threads(),
      [&](int pid) {
        const Point& p = rec.points[pid];
        if (!p.alive || p.obs.size() < 2) return;
        std::vector<int> views;
        for (const Obs& o : p.obs)
          views.insert(views.end(), partners[o.image].begin(), partners[o.image].end());
        std::sort(views.begin(), views.end());
        views.erase(std::unique(views.begin(), views.end()), views.end());
        for (int v : views) {
          if (!rec.views[v].registered) continue;
          if (std::any_of(p.obs.begin(), p.obs.end(), [&](const Obs& o) { return o.image == v; })) continue;
          Eigen::Vector2d px;
          if (!rec.Project(v, p.X, px)) continue;
          const FreeGrid& g = grids[v];
          const int x0 = std::max(0, int(std::floor((px.x() - reach) / g.cell)));
          const int x1 = std::min(g.cols - 1, int(std::floor((px.x() + reach) / g.cell)));
          const int y0 = std::max(0, int(std::floor((px.y() - reach) / g.cell)));
          const int y1 = std::min(g.rows - 1, int(std::floor((px.y() + reach) / g.cell)));
          for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
              const int c = y * g.cols + x;
              for (int k = g.start[size_t(c)]; k < g.start[size_t(c) + 1]; ++k) {
                const int f = g.items[size_t(k)];
                if ((rec.views[v].pixels[f] - px).norm() <= rec.Allowed(limit, {v, f}))
                  found[pid].push_back({pid, v, f});
              }
            }
        }
      },
      [&] { return run.Aborted(); });
  if (run.Aborted()) return 0;

  // The descriptors the comparison needs: the candidates' and a few observations' of each point.
  std::vector<std::vector<int>> needed(nv);
  for (int pid = 0; pid < np; ++pid) {
    if (found[pid].empty()) continue;
    for (const Candidate& c : found[pid]) needed[c.view].push_back(c.feature);
    const auto& obs = rec.points[pid].obs;
    for (size_t k = 0; k < obs.size() && int(k) < options.maxReferenceViews; ++k)
      needed[obs[k].image].push_back(obs[k].feature);
  }
  std::vector<Descriptors> desc(nv);
  ParallelFor(nv, run.Threads(), [&](int v) {
    std::vector<int>& fs = needed[v];
    if (fs.empty()) return;
    std::sort(fs.begin(), fs.end());
    fs.erase(std::unique(fs.begin(), fs.end()), fs.end());
    if (!source(v, fs, desc[v].rows) || desc[v].rows.size() != fs.size() * kDescriptorSize) return;
    desc[v].features = std::move(fs);
    desc[v].ok = true;
  });

  // Per point and view the most similar candidate, when it is similar enough and clearly ahead
  // of the next one.
  struct Claim {
    double similarity;
    int point, view, feature;
  };
  std::vector<Claim> claims;
  std::vector<float> candidate, buffer;
  for (int pid = 0; pid < np; ++pid) {
    const auto& obs = rec.points[pid].obs;
    std::map<int, std::pair<std::pair<double, int>, double>> byView;  // view -> ((best, feature), second)
    for (const Candidate& c : found[pid]) {
      const std::uint8_t* row = desc[c.view].Row(c.feature);
      if (!row) continue;
      ToRootSift(row, 1, candidate);
      double s = -2.0;
      for (size_t k = 0; k < obs.size() && int(k) < options.maxReferenceViews; ++k)
        if (const std::uint8_t* ref = desc[obs[k].image].Row(obs[k].feature))
          s = std::max(s, Similarity(candidate, ref, buffer));
      auto [it, fresh] = byView.try_emplace(c.view, std::make_pair(s, c.feature), -2.0);
      if (fresh) continue;
      auto& [best, second] = it->second;
      if (s > best.first) {
        second = best.first;
        best = {s, c.feature};
      } else {
        second = std::max(second, s);
      }
    }
    for (const auto& [v, entry] : byView) {
      const auto& [best, second] = entry;
      if (best.first < options.minSimilarity) continue;
      if (second > -2.0 && !(Distance(best.first) < options.ratio * Distance(second))) continue;
      claims.push_back({best.first, pid, v, best.second});
    }
  }
  found = {};
  // A feature claimed by several points goes to the most similar.
  std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
    return std::tie(a.view, a.feature, b.similarity, a.point) <
           std::tie(b.view, b.feature, a.similarity, b.point);
  });
  int added = 0;
  for (size_t k = 0; k < claims.size(); ++k) {
    const Claim& c = claims[k];
    if (k > 0 && claims[k - 1].view == c.view && claims[k - 1].feature == c.feature) continue;
    rec.AddObservation(c.point, {c.view, c.feature});
    ++added;
  }
  return added;
}

}  // namespace engine

}  // namespace pixolt

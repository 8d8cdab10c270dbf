#include "engine/scale_space_detector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <tuple>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "support/parallel_for.h"

namespace pixolt {

namespace engine {

namespace {

constexpr int kRefineSteps = 5;
constexpr int kMinOctaveSize = 16;  // smaller octaves hold no blob the borders leave whole
constexpr double kInputBlur = 0.5;  // blur a camera's own pixels are taken to have
constexpr int kOrientationBins = 36;
constexpr float kOrientationRadius = 4.5f;  // in units of the keypoint's blur
constexpr float kOrientationSigma = 1.5f;
constexpr float kOrientationPeak = 0.8f;  // secondary orientations at least this share of the peak
constexpr float kIntensityScale = 1.0f / 255.0f;

struct Octave {
  std::vector<cv::Mat> gauss;  // layers + 3 blurs
  std::vector<cv::Mat> dog;    // layers + 2 differences
};

struct Extremum {
  int octave, layer, r, c;  // the sample the fit settled at
  cv::Vec3f offset;         // x, y, layer of the fit from the sample
  float contrast;           // on intensities in [0, 1]
};

// body(i) for i in [0, n) on as many of our own threads as the library is set to use (the
// library's pool hands its work over in ways a thread checker cannot follow). Every item writes
// only its own results, so the outcome is the same for any thread count.
void ForEach(int n, const std::function<void(int)>& body) {
  support::ParallelFor(n, std::max(1, cv::getNumThreads()), body);
}

// A Gaussian blur in bands of rows, on threads: each band reads its neighbours'
// rows beyond it, so the result is the whole image's blur, the same for any thread count.
void Blur(const cv::Mat& src, cv::Mat& dst, double sigma) {
  constexpr int kBand = 64;
  dst.create(src.size(), src.type());
  const int bands = (src.rows + kBand - 1) / kBand;
  ForEach(bands, [&](int b) {
    const cv::Range rows(b * kBand, std::min(src.rows, (b + 1) * kBand));
    cv::Mat out = dst.rowRange(rows);
    cv::GaussianBlur(src.rowRange(rows), out, cv::Size(), sigma, sigma);
  });
}

// The pyramid exactly as the library's SIFT builds it, so that its descriptors of these
// keypoints are taken on the same blurs the keypoints were found on.
std::vector<Octave> BuildPyramid(const cv::Mat& grey, const ScaleSpaceOptions& o) {
  const int layers = o.layers;
  cv::Mat f, doubled, base;
  grey.convertTo(f, CV_32F);
  cv::resize(f, doubled, cv::Size(f.cols * 2, f.rows * 2), 0, 0, cv::INTER_LINEAR);
  const double first = std::sqrt(std::max(o.sigma * o.sigma - 4 * kInputBlur * kInputBlur, 0.01));
  Blur(doubled, base, first);

  std::vector<double> step(size_t(layers) + 3);
  const double k = std::pow(2.0, 1.0 / layers);
  step[0] = o.sigma;
  for (int i = 1; i < layers + 3; ++i) {
    const double previous = std::pow(k, i - 1) * o.sigma, total = previous * k;
    step[size_t(i)] = std::sqrt(total * total - previous * previous);
  }

  std::vector<Octave> pyramid;
  for (int size = std::min(base.cols, base.rows); size >= kMinOctaveSize; size /= 2) {
    Octave oct;
    oct.gauss.resize(size_t(layers) + 3);
    if (pyramid.empty())
      oct.gauss[0] = base;
    else {
      const cv::Mat& src = pyramid.back().gauss[size_t(layers)];
      cv::resize(src, oct.gauss[0], cv::Size(src.cols / 2, src.rows / 2), 0, 0, cv::INTER_NEAREST);
    }
    for (int i = 1; i < layers + 3; ++i)
      Blur(oct.gauss[size_t(i) - 1], oct.gauss[size_t(i)], step[size_t(i)]);
    oct.dog.resize(size_t(layers) + 2);
    for (int i = 0; i < layers + 2; ++i)
      cv::subtract(oct.gauss[size_t(i) + 1], oct.gauss[size_t(i)], oct.dog[size_t(i)]);
    pyramid.push_back(std::move(oct));
  }
  return pyramid;
}

// Above the threshold and no neighbour of the 3x3x3 block beyond it (a plateau's samples all
// pass and settle on one fit, kept once).
bool IsExtremum(const float* const rows[3][3], int c, float threshold) {
  const float v = rows[1][1][c];
  if (std::abs(v) <= threshold) return false;
  const int order[3] = {1, 0, 2};  // the sample's own layer rejects most
  for (int l : order)
    for (int dr = 0; dr < 3; ++dr) {
      const float* row = rows[l][dr];
      for (int dc = -1; dc <= 1; ++dc)
        if (v > 0 ? row[c + dc] > v : row[c + dc] < v) return false;
    }
  return true;
}

// Quadratic fit of the differences around the sample, moving to the neighbouring sample or layer
// while the fit lies beyond it. False when it does not settle within the octave's detection
// layers and borders, or fails the contrast or the edge test.
bool Refine(const Octave& oct, int octave, int layer, int r, int c, const ScaleSpaceOptions& o,
            Extremum& out) {
  const int lo = o.border, hiR = oct.dog[0].rows - 1 - o.border, hiC = oct.dog[0].cols - 1 - o.border;
  const float d1 = kIntensityScale * 0.5f, d2 = kIntensityScale, dx2 = kIntensityScale * 0.25f;
  const float move = float(o.moveOffset);
  cv::Vec3f grad, x;
  float dxx = 0, dyy = 0, dxy = 0;
  for (int step = 0;; ++step) {
    const cv::Mat& cur = oct.dog[size_t(layer)];
    const cv::Mat& prev = oct.dog[size_t(layer) - 1];
    const cv::Mat& next = oct.dog[size_t(layer) + 1];
    auto at = [](const cv::Mat& m, int rr, int cc) { return m.at<float>(rr, cc); };
    grad = cv::Vec3f((at(cur, r, c + 1) - at(cur, r, c - 1)) * d1,
                     (at(cur, r + 1, c) - at(cur, r - 1, c)) * d1, (at(next, r, c) - at(prev, r, c)) * d1);
    const float v2 = at(cur, r, c) * 2;
    dxx = (at(cur, r, c + 1) + at(cur, r, c - 1) - v2) * d2;
    dyy = (at(cur, r + 1, c) + at(cur, r - 1, c) - v2) * d2;
    const float dss = (at(next, r, c) + at(prev, r, c) - v2) * d2;
    dxy =
        (at(cur, r + 1, c + 1) - at(cur, r + 1, c - 1) - at(cur, r - 1, c + 1) + at(cur, r - 1, c - 1)) * dx2;
    const float dxs =
        (at(next, r, c + 1) - at(next, r, c - 1) - at(prev, r, c + 1) + at(prev, r, c - 1)) * dx2;
    const float dys =
        (at(next, r + 1, c) - at(next, r - 1, c) - at(prev, r + 1, c) + at(prev, r - 1, c)) * dx2;
    const cv::Matx33f h(dxx, dxy, dxs, dxy, dyy, dys, dxs, dys, dss);
    if (!cv::solve(h, -grad, x, cv::DECOMP_LU)) return false;
    const int mc = x[0] > move ? 1 : x[0] < -move ? -1 : 0;
    const int mr = x[1] > move ? 1 : x[1] < -move ? -1 : 0;
    const int ms = x[2] > move ? 1 : x[2] < -move ? -1 : 0;
    if (mc == 0 && mr == 0 && ms == 0) break;
    c += mc;
    r += mr;
    layer += ms;
    if (step + 1 == kRefineSteps || c < lo || c > hiC || r < lo || r > hiR || layer < 1 || layer > o.layers)
      return false;
  }
  const float contrast = oct.dog[size_t(layer)].at<float>(r, c) * kIntensityScale + 0.5f * grad.dot(x);
  if (std::abs(contrast) * o.layers < o.contrastThreshold) return false;
  const double trace = dxx + dyy, det = double(dxx) * dyy - double(dxy) * dxy;
  const double e = o.edgeThreshold;
  if (det <= 0 || trace * trace * e >= (e + 1) * (e + 1) * det) return false;
  out = Extremum{octave, layer, r, c, x, contrast};
  return true;
}

// Dominant orientations (degrees, the library's convention) from the gradient histogram around
// the sample, weighed by a Gaussian of 1.5 times the keypoint's blur.
void Orientations(const cv::Mat& img, int r, int c, float blur, std::vector<float>& angles) {
  const int radius = int(std::lround(kOrientationRadius * blur));
  const float sigma = kOrientationSigma * blur, expScale = -1.0f / (2.0f * sigma * sigma);
  float raw[kOrientationBins] = {0};
  for (int i = -radius; i <= radius; ++i) {
    const int y = r + i;
    if (y <= 0 || y >= img.rows - 1) continue;
    const float* row = img.ptr<float>(y);
    const float* above = img.ptr<float>(y - 1);
    const float* below = img.ptr<float>(y + 1);
    for (int j = -radius; j <= radius; ++j) {
      const int xx = c + j;
      if (xx <= 0 || xx >= img.cols - 1) continue;
      const float dx = row[xx + 1] - row[xx - 1];
      const float dy = above[xx] - below[xx];
      const float w = std::exp(float(i * i + j * j) * expScale);
      int bin = int(std::lround(kOrientationBins / 360.0f * cv::fastAtan2(dy, dx)));
      bin = (bin % kOrientationBins + kOrientationBins) % kOrientationBins;
      raw[bin] += w * std::sqrt(dx * dx + dy * dy);
    }
  }
  float hist[kOrientationBins];
  const int n = kOrientationBins;
  for (int i = 0; i < n; ++i)
    hist[i] = (raw[(i + n - 2) % n] + raw[(i + 2) % n]) * (1.0f / 16) +
              (raw[(i + n - 1) % n] + raw[(i + 1) % n]) * (4.0f / 16) + raw[i] * (6.0f / 16);
  const float peak = *std::max_element(hist, hist + n) * kOrientationPeak;
  angles.clear();
  for (int j = 0; j < n; ++j) {
    const float l = hist[(j + n - 1) % n], rr = hist[(j + 1) % n];
    if (!(hist[j] > l && hist[j] > rr && hist[j] >= peak)) continue;
    float bin = j + 0.5f * (l - rr) / (l - 2 * hist[j] + rr);
    bin = bin < 0 ? n + bin : bin >= n ? bin - n : bin;
    float angle = 360.0f - 360.0f / n * bin;
    if (std::abs(angle - 360.0f) < FLT_EPSILON) angle = 0.0f;
    angles.push_back(angle);
  }
}

}  // namespace

struct ScaleSpace::Data {
  std::vector<Octave> pyramid;
  std::vector<Extremum> extrema;
};

ScaleSpace::ScaleSpace(const cv::Mat& grey, const ScaleSpaceOptions& options)
    : m_options(options), m_data(std::make_unique<Data>()) {
  CV_Assert(grey.type() == CV_8UC1 && options.layers >= 1 && options.border >= 1);
  m_data->pyramid = BuildPyramid(grey, options);
}

ScaleSpace::~ScaleSpace() = default;

std::vector<cv::KeyPoint> ScaleSpace::Extrema() {
  const ScaleSpaceOptions& options = m_options;
  const std::vector<Octave>& pyramid = m_data->pyramid;
  // Below half the final contrast no fit reaches it.
  const float threshold = float(0.5 * options.contrastThreshold / options.layers / kIntensityScale);

  // One task a row of a detection layer, each with its own list, joined in order.
  struct Row {
    int octave, layer, r;
  };
  std::vector<Row> rows;
  for (int o = 0; o < int(pyramid.size()); ++o)
    for (int i = 1; i <= options.layers; ++i)
      for (int r = options.border; r < pyramid[size_t(o)].dog[0].rows - options.border; ++r)
        rows.push_back({o, i, r});
  std::vector<std::vector<Extremum>> found(rows.size());
  ForEach(int(rows.size()), [&](int t) {
    const Row& row = rows[size_t(t)];
    const Octave& oct = pyramid[size_t(row.octave)];
    const float* lines[3][3];
    for (int l = 0; l < 3; ++l)
      for (int dr = 0; dr < 3; ++dr)
        lines[l][dr] = oct.dog[size_t(row.layer + l - 1)].ptr<float>(row.r + dr - 1);
    for (int c = options.border; c < oct.dog[0].cols - options.border; ++c) {
      if (!IsExtremum(lines, c, threshold)) continue;
      Extremum e{};
      if (Refine(oct, row.octave, row.layer, row.r, c, options, e)) found[size_t(t)].push_back(e);
    }
  });
  std::vector<Extremum>& all = m_data->extrema;
  all.clear();
  for (const std::vector<Extremum>& f : found) all.insert(all.end(), f.begin(), f.end());
  // Neighbouring samples of one blob settle on one sample and one fit: keep it once.
  auto sample = [](const Extremum& e) { return std::make_tuple(e.octave, e.layer, e.r, e.c); };
  std::stable_sort(all.begin(), all.end(),
                   [&](const Extremum& a, const Extremum& b) { return sample(a) < sample(b); });
  all.erase(std::unique(all.begin(), all.end(),
                        [&](const Extremum& a, const Extremum& b) { return sample(a) == sample(b); }),
            all.end());

  std::vector<cv::KeyPoint> keypoints(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const Extremum& e = all[i];
    // Described on the blur nearest its scale; the octave field keeps the rest of the fit.
    const double s = e.layer + e.offset[2];
    const int layer = std::clamp(int(std::lround(s)), 0, options.layers + 2);
    const int realOctave = e.octave - 1;  // the first octave is the doubled image
    const double toImage = std::ldexp(1.0, realOctave);
    cv::KeyPoint& k = keypoints[i];
    k.pt = cv::Point2f(float((e.c + e.offset[0]) * toImage), float((e.r + e.offset[1]) * toImage));
    k.size = float(options.sigma * std::pow(2.0, s / options.layers) * 2 * toImage);
    k.response = std::abs(e.contrast);
    const int fraction = std::clamp(int(std::lround((s - layer + 0.5) * 255)), 0, 255);
    k.octave = (realOctave & 255) | (layer << 8) | (fraction << 16);
    k.angle = -1;
    k.class_id = int(i);
  }
  return keypoints;
}

std::vector<cv::KeyPoint> ScaleSpace::Orient(const std::vector<cv::KeyPoint>& extrema) const {
  std::vector<std::vector<float>> angles(extrema.size());
  ForEach(int(extrema.size()), [&](int i) {
    const cv::KeyPoint& k = extrema[size_t(i)];
    const Extremum& e = m_data->extrema.at(size_t(k.class_id));
    const int layer = (k.octave >> 8) & 255;
    const float blur = float(k.size * 0.5 / std::ldexp(1.0, e.octave - 1));
    Orientations(m_data->pyramid[size_t(e.octave)].gauss[size_t(layer)], e.r, e.c, blur, angles[size_t(i)]);
  });
  std::vector<cv::KeyPoint> out;
  for (size_t i = 0; i < extrema.size(); ++i)
    for (float a : angles[i]) {
      out.push_back(extrema[i]);
      out.back().angle = a;
      out.back().class_id = -1;
    }
  return out;
}

}  // namespace engine

}  // namespace pixolt

#include "synth/renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <omp.h>

#include "synth/random.h"
#include "synth/texture.h"

namespace pixolt {

namespace synth {

namespace {

Eigen::Vector3f SkyRadiance(const Eigen::Vector3d& direction) {
  const float up = float(std::max(0.0, direction.z()));
  const Eigen::Vector3f horizon(0.80f, 0.84f, 0.90f), zenith(0.28f, 0.42f, 0.75f);
  return horizon + (zenith - horizon) * std::sqrt(up);
}

}  // namespace

float SunLight(const Scene& scene, const SceneHit& hit) {
  const Light& light = scene.light;
  const Eigen::Vector3f sunDir = light.sunDirection.cast<float>();
  // A face turned away from the sun is in its own shadow whatever its shading normal says.
  if (hit.faceNormal.dot(sunDir) <= 0.0f) return 0.0f;
  const float direct = std::max(0.0f, hit.normal.dot(sunDir));
  if (direct <= 0.0f) return 0.0f;
  const Eigen::Vector3d offset = hit.faceNormal.cast<double>() * (1e-3 + 1e-6 * hit.t);
  return scene.ShadowOccluded(hit.point + offset, light.sunDirection, 0.0, 1e4) ? 0.0f : direct;
}

Eigen::Vector3f Shade(const Scene& scene, const Eigen::Vector3f& albedo, const Eigen::Vector3f& normal,
                      float sunLight) {
  // Sky light: more from above.
  const float skyShare = 0.7f + 0.3f * normal.z();
  return albedo.cwiseProduct(scene.light.ambient * skyShare + scene.light.sun * sunLight);
}

Eigen::Vector3f SurfaceRadiance(const Scene& scene, const SceneHit& hit, double footprint) {
  return Shade(scene, Albedo(scene, hit, footprint), hit.normal, SunLight(scene, hit));
}

float EncodeSrgb(float linear) {
  const float x = std::clamp(linear, 0.0f, 1.0f);
  const float s = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
  return 255.0f * s;
}

namespace {

// What one ray found.
struct Sample {
  int key = kNothing;  // kSky, kNothing, else surface * 4 + target quadrant code
  SceneHit hit;
  Eigen::Vector3d direction;
  float sun = 0.0f;
  static constexpr int kSky = -1;
  static constexpr int kNothing = -2;  // outside the lens model's reach: black
};

class PixelShader {
 public:
  PixelShader(const Scene& scene, const Lens& lens, const COrientation& orientation)
      : m_scene(scene),
        m_lens(lens),
        m_orientation(orientation),
        m_centre(orientation.GetN()),
        m_invF(1.0 / lens.FocalPx()) {}

  // The ray through photograph pixel (x, y).
  void Trace(double x, double y, Sample& sample) const {
    double ix, iy;
    if (!m_lens.PixelToIdeal(x, y, ix, iy)) {
      sample.key = Sample::kNothing;
      return;
    }
    sample.direction = m_orientation.PixToVec3d(geometry::Point2(ix, iy));
    if (!m_scene.Intersect(m_centre, sample.direction, 0.0, 1e7, sample.hit)) {
      sample.key = Sample::kSky;
      return;
    }
    const float target = TargetAlbedo(m_scene, m_scene.surfaces[sample.hit.surface], sample.hit.point);
    sample.key = sample.hit.surface * 4 + (target < 0.0f ? 0 : target < 0.5f ? 1 : 2);
    sample.sun = SunLight(m_scene, sample.hit);
  }

  // Radiance of a group of samples that met the same surface (or the sky), times their count.
  // The texture is looked up once, pre-filtered over the pixel's footprint.
  Eigen::Vector3f ShadeGroup(const Sample* const* members, int count) const {
    const int key = members[0]->key;
    if (key == Sample::kNothing) return Eigen::Vector3f::Zero();
    Eigen::Vector3d direction = Eigen::Vector3d::Zero();
    for (int i = 0; i < count; ++i) direction += members[i]->direction;
    if (key == Sample::kSky) return count * SkyRadiance(direction.normalized());
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    Eigen::Vector3f normal = Eigen::Vector3f::Zero();
    double t = 0.0, cosine = 0.0;
    float sun = 0.0f;
    for (int i = 0; i < count; ++i) {
      const SceneHit& h = members[i]->hit;
      point += h.point;
      normal += h.normal;
      t += h.t;
      cosine += std::abs(double(h.faceNormal.cast<double>().dot(members[i]->direction)));
      sun += members[i]->sun;
    }
    SceneHit hit = members[0]->hit;
    hit.point = point / count;
    hit.normal = normal.normalized();
    hit.t = t / count;
    // Texture footprint: the pixel on the surface, widened where it is seen obliquely.
    const double footprint = hit.t * m_invF / std::sqrt(std::max(0.05, cosine / count));
    return count * Shade(m_scene, Albedo(m_scene, hit, footprint), hit.normal, sun / count);
  }

  // n x n stratified, jittered rays over the pixel, grouped by what they met.
  Eigen::Vector3f Supersample(int col, int row, int n, std::uint64_t pixelKey,
                              std::vector<Sample>& samples) const {
    const int total = n * n;
    for (int s = 0; s < total; ++s) {
      const std::uint64_t h = Hash(pixelKey, std::uint64_t(s));
      const int cellX = s % n, cellY = s / n;  // the sample's cell in the n x n grid
      const double jx = (cellX + ToUnit(h)) / n - 0.5;
      const double jy = (cellY + ToUnit(Mix64(h))) / n - 0.5;
      Trace(col + jx, row + jy, samples[s]);
    }
    Eigen::Vector3f sum = Eigen::Vector3f::Zero();
    std::uint64_t done = 0;  // one bit per sample; at most 8 x 8
    const Sample* members[64];
    for (int a = 0; a < total; ++a) {
      if (done & (std::uint64_t(1) << a)) continue;
      int count = 0;
      for (int b = a; b < total; ++b) {
        if ((done & (std::uint64_t(1) << b)) || samples[b].key != samples[a].key) continue;
        done |= std::uint64_t(1) << b;
        members[count++] = &samples[b];
      }
      sum += ShadeGroup(members, count);
    }
    return sum / float(total);
  }

 private:
  const Scene& m_scene;
  const Lens& m_lens;
  const COrientation& m_orientation;
  Eigen::Vector3d m_centre;
  double m_invF;
};

// What the ray through a pixel's centre met, in short.
struct CentreHit {
  int key;
  float t;
  bool lit;
};

// A pixel is supersampled when its centre ray and a neighbour's met different surfaces, target
// quadrants, sun and shadow, or depths: that is where edges are. Elsewhere the pre-filtered
// texture needs no more than one ray.
bool NearEdge(const CentreHit& a, const CentreHit& b) {
  if (a.key != b.key) return true;
  if (a.key < 0) return false;
  if (a.lit != b.lit) return true;
  return std::abs(a.t - b.t) > 0.02f * std::min(a.t, b.t);
}

}  // namespace

cv::Mat Render(const Scene& scene, const Lens& lens, const COrientation& orientation,
               const RenderSettings& settings) {
  const int width = lens.Width(), height = lens.Height();
  const int n = std::max(1, settings.supersampling);
  const std::uint64_t imageKey = Hash(settings.seed, std::uint64_t(settings.imageIndex) + 0x1000);
  const int threads = settings.threads > 0 ? settings.threads : omp_get_max_threads();
  const PixelShader shader(scene, lens, orientation);
  cv::Mat image(height, width, CV_8UC3);

  // Bands of rows, each with its own small buffers (no image-sized scratch memory): first one
  // ray through every pixel centre of the band and the rows beside it (pixel centres sit at
  // integer coordinates), then every pixel near an edge is supersampled.
  constexpr int kBand = 32;
  const int bands = (height + kBand - 1) / kBand;
#pragma omp parallel num_threads(threads)
  {
    std::vector<CentreHit> centres(std::size_t(width) * (kBand + 2));
    std::vector<Eigen::Vector3f> colours(std::size_t(width) * kBand);
    std::vector<Sample> samples(std::size_t(n) * n);
#pragma omp for schedule(dynamic, 1)
    for (int band = 0; band < bands; ++band) {
      const int first = band * kBand, last = std::min(height, first + kBand);
      // Rows first-1 .. last of the centre rays; the outer two only for the edge test.
      for (int row = std::max(0, first - 1); row <= std::min(height - 1, last); ++row) {
        CentreHit* hits = &centres[std::size_t(row - first + 1) * width];
        const bool inside = row >= first && row < last;
        for (int col = 0; col < width; ++col) {
          Sample sample;
          shader.Trace(col, row, sample);
          hits[col] = {sample.key, float(sample.hit.t), sample.sun > 0.0f};
          if (!inside) continue;
          const Sample* member = &sample;
          colours[std::size_t(row - first) * width + col] = shader.ShadeGroup(&member, 1);
        }
      }
      for (int row = first; row < last; ++row) {
        cv::Vec3b* out = image.ptr<cv::Vec3b>(row);
        for (int col = 0; col < width; ++col) {
          const std::uint64_t pixelKey = Hash(imageKey, std::uint64_t(row) * 65536u + std::uint64_t(col));
          const CentreHit& here = centres[std::size_t(row - first + 1) * width + col];
          bool edge = false;
          for (int dy = -1; dy <= 1 && !edge && n > 1; ++dy) {
            for (int dx = -1; dx <= 1 && !edge; ++dx) {
              const int r = row + dy, c = col + dx;
              if (r < 0 || c < 0 || r >= height || c >= width || (dx == 0 && dy == 0)) continue;
              edge = NearEdge(here, centres[std::size_t(r - first + 1) * width + c]);
            }
          }
          const Eigen::Vector3f colour = edge ? shader.Supersample(col, row, n, pixelKey, samples)
                                              : colours[std::size_t(row - first) * width + col];
          cv::Vec3b& px = out[col];
          for (int c = 0; c < 3; ++c) {
            float level = EncodeSrgb(colour[c]);
            if (settings.noiseSigma > 0.0) {
              const std::uint64_t h = Hash(pixelKey, 0xA0u + c);
              const double u1 = 1.0 - ToUnit(h), u2 = ToUnit(Mix64(h));
              level += float(settings.noiseSigma * std::sqrt(-2.0 * std::log(u1)) *
                             std::cos(6.283185307179586 * u2));
            }
            px[2 - c] = cv::saturate_cast<uchar>(level);  // BGR
          }
        }
      }
    }
  }
  return image;
}

}  // namespace synth

}  // namespace pixolt

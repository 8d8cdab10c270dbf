/*
 * Writes a finished reconstruction as text: header, counts, one camera block per view, then the
 * usable points with their observations. Both frames are flipped on the way out, and a failed
 * print makes the callback return false to WriteFileAtomically.
 */
#include "engine/result_writer.h"

#include "engine/engine_files.h"

#include <cstdio>

namespace pixolt {

namespace engine {

bool WriteResultFile(const std::string& path, const Reconstruction& rec) {
  const ClassicNumbers classic;
  return WriteFileAtomically(path, "w", [&](std::FILE* f) {
    // Internal frames have y down and z forward; D = diag(1, -1, -1) turns both the camera and
    // the world frame into y up, z backwards, so the first camera keeps the identity rotation.
    const Eigen::Vector3d D(1.0, -1.0, -1.0);
    int points = 0;
    // This condition must stay the same as in the point loop below, or the count in the header
    // disagrees with the points written.
    for (const Point& p : rec.points)
      if (p.alive && p.obs.size() >= 2) ++points;
    bool ok = std::fprintf(f, "# Pixolt bundle result v1\n%d %d\n", int(rec.views.size()), points) > 0;
    for (const View& v : rec.views) {
      if (!v.registered) {
        // Five zero lines keep the place of the view, because observations refer to cameras by
        // index.
        ok = ok && std::fprintf(f, "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n") > 0;
        continue;
      }
      const Eigen::Matrix3d R = D.asDiagonal() * v.Rotation() * D.asDiagonal();
      const Eigen::Vector3d C = D.asDiagonal() * v.Centre();
      ok = ok && std::fprintf(f, "%.10g %.10g %.10g\n", rec.intr.f, rec.intr.k1, rec.intr.k2) > 0;
      for (int r = 0; r < 3; ++r)
        ok = ok && std::fprintf(f, "%.15g %.15g %.15g\n", R(r, 0), R(r, 1), R(r, 2)) > 0;
      ok = ok && std::fprintf(f, "%.15g %.15g %.15g\n", C.x(), C.y(), C.z()) > 0;
    }
    for (const Point& p : rec.points) {
      if (!p.alive || p.obs.size() < 2) continue;
      const Eigen::Vector3d X = D.asDiagonal() * p.X;
      // The point takes its colour from its first observation.
      const Rgb& c = rec.views[p.obs[0].image].colours[p.obs[0].feature];
      ok = ok && std::fprintf(f, "%.15g %.15g %.15g\n%d %d %d\n%d", X.x(), X.y(), X.z(), c[0], c[1], c[2],
                              int(p.obs.size())) > 0;
      for (const Obs& o : p.obs) {
        const View& v = rec.views[o.image];
        const Eigen::Vector2d& px = v.pixels[o.feature];
        // Pixels become centred with y up: (2500, 1000) in a 4000 x 3000 image is written as (500,
        // 500).
        ok = ok && std::fprintf(f, " %d %d %.4f %.4f", o.image, o.feature, px.x() - v.width * 0.5,
                                v.height * 0.5 - px.y()) > 0;
      }
      ok = ok && std::fprintf(f, "\n") > 0;
    }
    return ok;
  });
}

}  // namespace engine

}  // namespace pixolt

/*
 * Works out where each photograph is taken and how the camera is turned. PlanLayout chooses the
 * distances for the requested layout, then fills one LayoutPlan with poses, ground bounds,
 * sampling distance and descriptive figures. The two grid layouts share GridFlight, while orbit
 * and facade build their poses in place; in each case LookRotation aims the camera and Perturb
 * adds the small turns of a real one. The jitter is drawn from a single Random passed by
 * reference, so an extra draw for one pose changes the poses after it.
 */
#include "synth/layouts.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

namespace pixolt {

namespace synth {

namespace {

// Radians per degree: multiply to get radians, divide to report degrees.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Strips of a grid flight: the number of strips that makes the covered area closest to square.
int ChooseStrips(int images, double footprintAcross, double footprintAlong, double sideStep,
                 double forwardStep) {
  // Tries every strip count and keeps the best. With 12 images, a footprint of 60 m across by 40 m
  // along and steps of 18 m and 8 m, two strips of six cover 78 m by 80 m and win over one strip
  // (60 by 128) and three (96 by 64).
  int best = 1;
  double bestScore = 1e300;
  for (int strips = 1; strips <= images; ++strips) {
    const int perStrip = (images + strips - 1) / strips;
    // Ten images in six strips would mean two per strip, which fills only five. A single strip
    // passes this test, so the initial `best` is a valid answer.
    if ((images + perStrip - 1) / perStrip != strips) continue;  // would leave a strip empty
    const double along = (perStrip - 1) * forwardStep + footprintAlong;
    const double across = (strips - 1) * sideStep + footprintAcross;
    // The logarithm scores 2:1 and 1:2 alike; on a tie the smaller strip count stays.
    const double score = std::abs(std::log(along / across));
    if (score < bestScore) {
      bestScore = score;
      best = strips;
    }
  }
  return best;
}

// A serpentine grid flight over flat ground at z = 0, camera `height` above it, image top
// along the flight direction, with the given overlaps.
void GridFlight(LayoutPlan& plan, int images, int width, int height, double focalPx, double altitude,
                double forwardOverlap, double sideOverlap, double tiltSigma, double yawSigma, double posSigma,
                double heightSigma, Random& random) {
  // At 50 m with a focal length of 5000 px, 6000 px span 60 m of ground.
  const double across = width * altitude / focalPx;  // image x runs across the strips
  const double along = height * altitude / focalPx;
  const double forwardStep = (1.0 - forwardOverlap) * along;
  const double sideStep = (1.0 - sideOverlap) * across;
  const int strips = ChooseStrips(images, across, along, sideStep, forwardStep);
  // Rounded up, so the last strip may hold fewer images than the others.
  const int perStrip = (images + strips - 1) / strips;
  const double x0 = -0.5 * (strips - 1) * sideStep;
  const double y0 = -0.5 * (perStrip - 1) * forwardStep;
  for (int k = 0; k < images; ++k) {
    const int strip = k / perStrip, index = k % perStrip;
    const bool north = strip % 2 == 0;
    // Odd strips are flown back from the far end, so the first image of a strip lies beside the
    // last one of the strip before.
    const double y = north ? y0 + index * forwardStep : y0 + (perStrip - 1 - index) * forwardStep;
    const double x = x0 + strip * sideStep;
    CameraPose pose;
    pose.centre = Eigen::Vector3d(x + posSigma * random.Normal(), y + posSigma * random.Normal(),
                                  altitude + heightSigma * random.Normal());
    const Eigen::Vector3d heading(0.0, north ? 1.0 : -1.0, 0.0);
    // The camera's z is its optical axis, so the yaw jitter spins the image in its own plane while
    // the two tilts move the view off the vertical.
    pose.rotation = Perturb(LookRotation(-Eigen::Vector3d::UnitZ(), heading), tiltSigma * random.Normal(),
                            tiltSigma * random.Normal(), yawSigma * random.Normal());
    plan.poses.push_back(pose);
  }
  // The bounds follow the nominal full grid plus half a footprint on each side; jitter and a short
  // last strip do not change them.
  plan.minX = x0 - 0.5 * across;
  plan.maxX = x0 + (strips - 1) * sideStep + 0.5 * across;
  plan.minY = y0 - 0.5 * along;
  plan.maxY = y0 + (perStrip - 1) * forwardStep + 0.5 * along;
  plan.gsd = altitude / focalPx;
  plan.figures["strips"] = strips;
  plan.figures["images_per_strip"] = perStrip;
  plan.figures["forward_overlap"] = forwardOverlap;
  plan.figures["side_overlap"] = sideOverlap;
  plan.figures["forward_step_m"] = forwardStep;
  plan.figures["side_step_m"] = sideStep;
}

}  // namespace

// The camera looks along its -z, so z is the reversed direction, x points right and y completes a
// right-handed frame. `up` need not be perpendicular to the direction. Looking down (-Z) with `up`
// = +Y gives the identity.
Eigen::Matrix3d LookRotation(const Eigen::Vector3d& direction, const Eigen::Vector3d& up) {
  const Eigen::Vector3d d = direction.normalized();
  Eigen::Vector3d x = d.cross(up);
  // A direction parallel to `up` leaves the cross product near zero, so world X stands in as the
  // reference.
  if (x.norm() < 1e-9) x = d.cross(Eigen::Vector3d::UnitX());
  x.normalize();
  const Eigen::Vector3d z = -d;
  const Eigen::Vector3d y = z.cross(x);
  Eigen::Matrix3d m;
  m.col(0) = x;
  m.col(1) = y;
  m.col(2) = z;
  return m;
}

Eigen::Matrix3d Perturb(const Eigen::Matrix3d& rotation, double aboutX, double aboutY, double aboutZ) {
  const Eigen::Matrix3d r = (Eigen::AngleAxisd(aboutX, Eigen::Vector3d::UnitX()) *
                             Eigen::AngleAxisd(aboutY, Eigen::Vector3d::UnitY()) *
                             Eigen::AngleAxisd(aboutZ, Eigen::Vector3d::UnitZ()))
                                .toRotationMatrix();
  // Multiplying on the right turns about the camera's axes; on the left it would turn about the
  // world's.
  return rotation * r;
}

LayoutPlan PlanLayout(const Options& o, double focalPx, Random& random) {
  LayoutPlan plan;
  plan.layout = o.layout;
  // A count of zero or less selects the layout's default.
  const int images = o.images > 0 ? o.images : DefaultImageCount(o.layout);
  const double tanHalfW = 0.5 * o.width / focalPx, tanHalfH = 0.5 * o.height / focalPx;
  switch (o.layout) {
    case Layout::Nadir: {
      // The flight height that makes an image 60 m wide on the ground, whatever the camera:
      // the scene keeps its proportions (buildings, blocks) at every raster.
      const double altitude = 60.0 * focalPx / o.width;
      GridFlight(plan, images, o.width, o.height, focalPx, altitude, 0.8, 0.7, 0.8 * kDeg, 2.0 * kDeg, 0.3,
                 0.3, random);
      plan.figures["flight_height_m"] = altitude;
      break;
    }
    case Layout::Pole: {
      plan.poleHeight = 4.0;
      // Height jitter is zero, so each pose sits exactly at the pole height above z = 0.
      GridFlight(plan, images, o.width, o.height, focalPx, plan.poleHeight, 0.8, 0.7, 2.5 * kDeg, 4.0 * kDeg,
                 0.05, 0.0, random);
      plan.figures["pole_height_m"] = plan.poleHeight;
      break;
    }
    case Layout::Orbit: {
      // An object about 2.4 m high in the middle, filling some 60 % of the shorter field of view.
      const double objectHeight = 2.4;
      plan.focus = Eigen::Vector3d(0.0, 0.0, 1.2);
      // The view at this distance must span 2.4 / 0.6 = 4 m. With a half-angle tangent of 0.4 that
      // takes 5 m, which puts the cameras on a circle of radius 4.33 m at a height of 3.7 m.
      const double distance = objectHeight / (0.6 * 2.0 * std::min(tanHalfW, tanHalfH));
      const double elevation = 30.0 * kDeg;
      const double radius = distance * std::cos(elevation);
      const double camHeight = plan.focus.z() + distance * std::sin(elevation);
      for (int k = 0; k < images; ++k) {
        const double a = 2.0 * 3.14159265358979323846 * k / images + 0.02 * random.Normal();
        const double r = radius * (1.0 + 0.02 * random.Normal());
        CameraPose pose;
        pose.centre = Eigen::Vector3d(r * std::cos(a), r * std::sin(a), camHeight + 0.05 * random.Normal());
        // Aiming slightly off the focus keeps the object from sitting dead centre in each view.
        const Eigen::Vector3d aim =
            plan.focus +
            Eigen::Vector3d(0.05 * random.Normal(), 0.05 * random.Normal(), 0.05 * random.Normal());
        pose.rotation = Perturb(LookRotation(aim - pose.centre, Eigen::Vector3d::UnitZ()), 0.0, 0.0,
                                1.5 * kDeg * random.Normal());
        plan.poses.push_back(pose);
      }
      plan.minX = plan.minY = -radius - 1.0;
      plan.maxX = plan.maxY = radius + 1.0;
      plan.gsd = distance / focalPx;
      plan.figures["orbit_radius_m"] = radius;
      plan.figures["orbit_camera_height_m"] = camHeight;
      plan.figures["orbit_distance_m"] = distance;
      plan.figures["orbit_elevation_deg"] = elevation / kDeg;
      plan.figures["object_height_m"] = objectHeight;
      break;
    }
    case Layout::Facade: {
      // Eye height, looking at the front and slightly up, far enough to see its full height.
      const double facadeHeight = 11.0, eye = 1.6, pitch = 10.0 * kDeg;
      const double halfV = std::atan(tanHalfH);
      // The upper edge of the view rises at pitch + halfV and has to clear the 9.4 m above the
      // eye; 5 % is added and 4 m is the minimum. A tangent of 0.4 gives about 15.9 m.
      const double distance = std::max(4.0, (facadeHeight - eye) / std::tan(pitch + halfV) * 1.05);
      const double footprint = 2.0 * tanHalfW * distance;
      const double step = 0.2 * footprint;  // 80 % overlap on the front
      const double walk = (images - 1) * step;
      // Since the walk is centred, each end keeps at least one footprint plus 3 m of wall beyond
      // the nominal end positions, so the outermost views stay on the front.
      plan.facadeLength = std::ceil((walk + 2.0 * footprint + 6.0) / 3.0) * 3.0;  // whole bays
      const double start = 0.5 * (plan.facadeLength - walk);
      for (int k = 0; k < images; ++k) {
        CameraPose pose;
        pose.centre = Eigen::Vector3d(start + k * step + 0.1 * random.Normal(),
                                      -distance + 0.2 * random.Normal(), eye + 0.04 * random.Normal());
        const double yaw = 4.0 * kDeg * random.Normal();
        const double p = pitch + 1.5 * kDeg * random.Normal();
        // Zero yaw looks along +y, straight at the front from negative y; positive yaw turns
        // towards +x.
        const Eigen::Vector3d dir(std::sin(yaw) * std::cos(p), std::cos(yaw) * std::cos(p), std::sin(p));
        // Yaw and pitch jitter are already in `dir`, so only roll is added here.
        pose.rotation =
            Perturb(LookRotation(dir, Eigen::Vector3d::UnitZ()), 0.0, 0.0, 1.0 * kDeg * random.Normal());
        plan.poses.push_back(pose);
      }
      plan.minX = 0.0;
      plan.maxX = plan.facadeLength;
      plan.minY = -distance - 2.0;
      plan.maxY = 0.0;
      plan.gsd = distance / focalPx;
      plan.figures["facade_distance_m"] = distance;
      plan.figures["facade_height_m"] = facadeHeight;
      plan.figures["facade_length_m"] = plan.facadeLength;
      plan.figures["walk_step_m"] = step;
      plan.figures["eye_height_m"] = eye;
      plan.figures["pitch_deg"] = pitch / kDeg;
      break;
    }
  }
  plan.figures["nominal_gsd_m"] = plan.gsd;
  return plan;
}

}  // namespace synth

}  // namespace pixolt

#pragma once
// Camera set-ups shared by the geometry tests.

#include "geometry/orientation.h"

namespace pixolt {

namespace geometry::test {

// A camera at `centre` looking at `target` (its y axis towards `up`), with a 640 x 480 raster,
// focal length 800 px and the principal point given in pixels.
inline COrientation LookAt(const Point3& centre, const Point3& target, const Vector3& up = Vector3(0, 0, 1),
                           Point2 pp = Point2(320, 240)) {
  Vector3 z(centre - target);  // the camera looks along -z
  z.Normalize();
  Vector3 x = up.Cross(z);
  x.Normalize();
  const Vector3 y = z.Cross(x);
  Matrix3 m;
  m.SetColumn(0, x);
  m.SetColumn(1, y);
  m.SetColumn(2, z);
  COrientation o(1);
  o.SetInterior(640, 480, 800.0, pp.x(), pp.y());
  o.SetN(centre);
  o.SetRotMat(m);
  return o;
}

}  // namespace geometry::test

}  // namespace pixolt

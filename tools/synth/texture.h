#pragma once
// Surface colours: rich, natural and non-repetitive textures built from noise (grass, soil and
// paths with pebbles on the ground, plaster with windows on walls, tiles on roofs, stone on the
// object), plus the checkered control targets. Colours are linear RGB albedos in [0, 1],
// pre-filtered for a sampling footprint in metres so that distant texture does not alias.

#include <Eigen/Core>

#include "synth/scene.h"

namespace pixolt {

namespace synth {

Eigen::Vector3f Albedo(const Scene& scene, const SceneHit& hit, double footprint);

// The target albedo at point p when p lies on one of the scene's targets painted on `surface`,
// else a negative value.
float TargetAlbedo(const Scene& scene, const Surface& surface, const Eigen::Vector3d& p);

}  // namespace synth

}  // namespace pixolt
